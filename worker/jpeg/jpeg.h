// JPEG files: the XMP packet lives in an APP1 segment that starts with
// "http://ns.adobe.com/xap/1.0/\0". A packet too large for one segment keeps the rest of its
// properties in Extended XMP: APP1 segments that start with "http://ns.adobe.com/xmp/extension/\0",
// then the 32-digit MD5 of the whole extended packet, its full length and the offset of the
// portion the segment carries. The main packet names that digest in xmpNote:HasExtendedXMP.
//
// Slimming edits the main packet and, when the extended one holds properties to remove, the
// extended packet too: it is split again over as many segments as it needs (in portions of the
// size the original used), its new digest goes into every one of them and into the main packet.
// Every other segment, the entropy-coded data and any bytes after EOI are copied as they are.
//
// Only the segments before the first start of scan are read (a page at a time), and the file's
// last page, or where the marker is not in it its last 64 KiB: when those end with an end-of-image
// marker, everything from the first scan on is image data, copied as it is (no writer puts XMP
// after it). A file without that marker near
// its end (cut short, or followed by a long trailer) has its entropy-coded data read through a
// bounded buffer for the markers that end it, as the structure then cannot be told otherwise. The
// image data goes from the old file to the new one by the kernel, and is compared back piece by
// piece, never held in memory.
#pragma once

#include "container/image_edit.h"
#include "psd/source.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace formats::jpeg {

// Whether the bytes start with a JPEG's start-of-image marker followed by another marker.
bool has_signature(const std::uint8_t* data, std::size_t size);

// Cleans the file's XMP in memory. Throws psd::format_error when the marker sequence cannot be
// read exactly to EOI, when there is more than one main XMP segment, or when the extended packet
// the main one names is incomplete or inconsistent.
//
// From a source, the new file comes as edit.pieces; write_pieces() streams them. With share_block (a
// file system's block size), the main packet is padded to keep its length modulo the block, so
// that the new file can share what follows it with the original. From bytes in memory, the new
// file comes whole as edit.bytes.
image_edit slim(const psd::source& file, std::uint64_t share_block = 0);
image_edit slim(const std::vector<std::uint8_t>& file);

// Reads written back and throws slim::failure (verify) unless every segment other than the XMP
// ones, the entropy-coded data and the bytes after EOI are those of the original in the same
// order, the main packet is edit.packet, and the extended packet (when there is one) is
// edit.extended, complete and named by its own MD5 in the main packet. Files are compared piece
// by piece; stretches both keep in the same blocks on disk are not read.
void verify(const psd::source& original, const image_edit& edit, const psd::source& written);
void verify(const std::vector<std::uint8_t>& original, const image_edit& edit,
            const std::vector<std::uint8_t>& written);

// The Extended XMP identifier named by a main packet's xmpNote:HasExtendedXMP (attribute or
// element form), with its offset in the packet; empty when it names none.
struct extended_name {
    std::string guid;
    std::size_t offset = 0;
};
extended_name find_extended_name(const std::vector<std::uint8_t>& packet);

}  // namespace formats::jpeg
