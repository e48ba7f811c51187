// PNG files: the XMP packet lives in an iTXt chunk with the keyword "XML:com.adobe.xmp", as text
// or as a zlib stream. Slimming edits that packet with the XMP editor (a compressed one is
// inflated, edited and compressed again), rewrites the chunk's length and CRC, and copies every
// other chunk (and any bytes after IEND) as it is.
#pragma once

#include "formats/image_edit.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace formats::png {

// Whether the bytes start with the PNG signature.
bool has_signature(const std::uint8_t* data, std::size_t size);

// Cleans the file's XMP packet in memory. Throws psd::format_error when the chunk sequence
// cannot be read exactly (truncated, a chunk running past the end, no IEND), when there is more
// than one XMP chunk or its CRC is wrong, or when a compressed packet is damaged, is followed by
// other bytes in the chunk, or inflates to more than 256 MiB.
image_edit slim(const std::vector<std::uint8_t>& file);

// Reads written back and throws slim::failure (verify) unless it has the original's chunk
// sequence, every chunk but the XMP one byte for byte, the same bytes after IEND, and an XMP
// chunk with the original's keyword fields, a correct CRC and exactly edit.packet as its text
// (once inflated, when it is compressed).
void verify(const std::vector<std::uint8_t>& original, const image_edit& edit,
            const std::vector<std::uint8_t>& written);

// The CRC-32 PNG chunks carry (over the type and the data).
std::uint32_t crc32(const std::uint8_t* data, std::size_t size, std::uint32_t crc = 0);

}  // namespace formats::png
