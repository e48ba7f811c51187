// Overflow-checked arithmetic on file offsets and lengths. Every offset + length computed from a
// field of the document goes through these, so a hostile length can never wrap around.
#pragma once

#include "document.h"

#include <cstdint>
#include <limits>
#include <string>

namespace psd {

inline std::uint64_t checked_add(std::uint64_t a, std::uint64_t b, const char* what) {
    if (a > std::numeric_limits<std::uint64_t>::max() - b)
        throw format_error(std::string("length overflow in ") + what);
    return a + b;
}

inline std::uint64_t checked_mul(std::uint64_t a, std::uint64_t b, const char* what) {
    if (a != 0 && b > std::numeric_limits<std::uint64_t>::max() / a)
        throw format_error(std::string("length overflow in ") + what);
    return a * b;
}

// True when [offset, offset + length) lies inside [0, end).
inline bool range_fits(std::uint64_t offset, std::uint64_t length, std::uint64_t end) {
    return offset <= end && length <= end - offset;
}

// Bytes needed to round length up to a multiple of align (a power of two, or 1).
inline std::uint64_t padding_for(std::uint64_t length, std::uint64_t align) {
    return align <= 1 ? 0 : (align - length % align) % align;
}

}  // namespace psd
