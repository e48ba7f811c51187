// UTF-8 as the worker writes it.
#pragma once

#include <string>

namespace tamsley {

// The text itself when it is valid UTF-8; otherwise a copy in which every ill-formed sequence
// (each maximal part of a sequence that cannot go on, or a lone byte) is one U+FFFD.
std::string valid_utf8(const std::string& text);

// The columns valid UTF-8 text takes on a terminal: two for a wide (East Asian) character,
// one for any other.
std::size_t display_width(const std::string& text);

// The longest start of valid UTF-8 text (whole characters) that takes at most `columns`.
std::string cut_to_width(const std::string& text, std::size_t columns);

}  // namespace tamsley
