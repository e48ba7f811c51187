// Action descriptors (the key/typed-value structures inside "SoLd" and the linked-file entries).
// The codec never needs their contents except one text item, so they are walked, not decoded.
#pragma once

#include "cursor.h"

#include <optional>
#include <string>

namespace psd {

// Nesting deeper than this is treated as a malformed document.
constexpr int max_descriptor_depth = 64;

// Skips a descriptor body (name, class id, items) at the cursor.
void skip_descriptor(cursor& c, int depth = 0);

// Walks the items of the descriptor at the cursor until one named key with type "TEXT" is
// found and returns its text; nullopt when the descriptor has no such item. The cursor is left
// somewhere inside the descriptor.
std::optional<std::string> find_text_item(cursor& c, const std::string& key);

}  // namespace psd
