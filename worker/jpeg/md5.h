// MD5 of a byte string, for the identifier Extended XMP in JPEG files is named by: the digest
// of the extended packet as 32 upper-case hexadecimal digits.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace formats {

std::array<std::uint8_t, 16> md5(const std::uint8_t* data, std::size_t size);
std::string md5_hex_upper(const std::uint8_t* data, std::size_t size);

}  // namespace formats
