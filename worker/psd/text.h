// Text encodings found in documents: UTF-16BE strings (layer names, descriptor text) and legacy
// 8-bit Pascal strings, both turned into UTF-8.
#pragma once

#include "cursor.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace psd {

// UTF-16BE code units to UTF-8; unpaired surrogates become U+FFFD.
std::string utf16be_to_utf8(const std::uint8_t* data, std::size_t units);
// Legacy 8-bit text (Windows-1252; bytes below 0x80 are ASCII) to UTF-8.
std::string legacy_to_utf8(const std::string& text);

// u32 character count, then UTF-16BE; the count is checked before anything is allocated.
// Terminating NULs counted into the string are dropped.
std::string read_unicode_string(cursor& c);
void skip_unicode_string(cursor& c);
// One length byte, then that many bytes (no padding); returned as raw bytes.
std::string read_pascal_bytes(cursor& c);

}  // namespace psd
