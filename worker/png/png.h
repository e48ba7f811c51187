// PNG files: the XMP packet lives in an iTXt chunk with the keyword "XML:com.adobe.xmp", as text
// or as a zlib stream. Slimming edits that packet with the XMP editor (a compressed one is
// inflated, edited and compressed again), rewrites the chunk's length and CRC, and copies every
// other chunk (and any bytes after IEND) as it is.
//
// Only the chunks' headers and the XMP chunk are read (and the keyword of any other iTXt chunk):
// the image data goes from the old file to the new one by the kernel, and is compared back piece
// by piece, never held in memory.
#pragma once

#include "container/image_edit.h"
#include "psd/source.h"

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
//
// From a source, the new file comes as edit.pieces (the original's chunks before and after the
// XMP one, and the new XMP chunk); write_pieces() streams them. With share_block (a file system's block
// size), a packet stored as text is padded to keep its length modulo the block, so that the new
// file can share the chunks after it with the original. From bytes in memory, the new file comes
// whole as edit.bytes.
image_edit slim(const psd::source& file, std::uint64_t share_block = 0);
image_edit slim(const std::vector<std::uint8_t>& file);

// What a slim left of the chunk sequence to read: the chunks after the XMP one, up to IEND.
struct unread_chunks {
    std::uint64_t from = 0;  // where the first of them starts; 0 when nothing is left
};

// The same edit as slim(file, share_block), made once the chunks up to the XMP one are read: a
// large file's chunks after it (its image data, a chunk header every few kilobytes) are read by
// read_rest(), which a run calls while the new file is being flushed rather than before it is
// written; what the new file holds never depends on them. Where nothing is removed (no new file
// follows), or the edit fails, the rest is read here, so that the same faults are found in the
// same order as by slim(file, share_block).
image_edit slim(const psd::source& file, std::uint64_t share_block, unread_chunks& rest);

// Reads the chunks rest names (if any) and throws psd::format_error where slim(file, share_block)
// would have thrown for them; rest is then empty.
void read_rest(const psd::source& file, unread_chunks& rest);

// Reads written back and throws slim::failure (verify) unless it has the original's chunk
// sequence, every chunk but the XMP one byte for byte, the same bytes after IEND, and an XMP
// chunk with the original's keyword fields, a correct CRC and exactly edit.packet as its text
// (once inflated, when it is compressed). Files are compared piece by piece; stretches both keep
// in the same blocks on disk are not read. An edit made from a source (with pieces) is checked
// against its pieces: the copied stretches equal to the original's, and the new XMP chunk read
// back as the reader reads one; the written file's other chunk headers are not read one by one.
void verify(const psd::source& original, const image_edit& edit, const psd::source& written);
void verify(const std::vector<std::uint8_t>& original, const image_edit& edit,
            const std::vector<std::uint8_t>& written);

// The CRC-32 PNG chunks carry (over the type and the data).
std::uint32_t crc32(const std::uint8_t* data, std::size_t size, std::uint32_t crc = 0);

}  // namespace formats::png
