// TIFF files (and BigTIFF), either byte order: the XMP packet is the value of tag 700 (type BYTE
// or UNDEFINED) in an image file directory. Slimming edits the packet of every directory that has
// one with the XMP editor. With deep, it also cleans the embedded Photoshop documents of the layer
// data Photoshop keeps in tag 37724 (see tiff_layers.h); layer data it cannot read exactly, or
// clean safely, is kept as it is and said so, and the rest of the file is still slimmed.
//
// A TIFF is held together by absolute offsets: the header's, each directory's link to the next,
// every value stored away from its entry, the strips and tiles, and the directories that tags
// point at (SubIFDs, EXIF, GPS, Interoperability, and anything of type IFD). The new packet (or
// layer data) is written where the old one was; everything after it moves back by the bytes saved,
// rounded down to a multiple of 4 (8 in BigTIFF) so that everything keeps the alignment its writer
// gave it (or down to whole blocks, where the new file shares the image data with the original),
// and every offset to what moved is rewritten. The bytes the rounding leaves are zeros after the
// new value.
//
// Some blocks may hold offsets of their own that cannot be rewritten: a MakerNote, a BYTE or
// UNDEFINED value of a tag not known to be free of offsets, an old-style JPEG stream or its
// tables. When one of those lies after a packet, nothing after that packet moves: the new packet
// still replaces the old one in place, followed by zeros up to the old one's end, so the
// properties are gone but the file keeps its size. The same holds for layer data.
#pragma once

#include "container/image_edit.h"
#include "psd/source.h"
#include "base/report.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace formats::tiff {

// Whether the bytes start with a TIFF header ("II*\0", "MM\0*") or a BigTIFF one ("II+\0", "MM\0+").
bool has_signature(const std::uint8_t* data, std::size_t size);

// Cleans the XMP packets of every directory in memory, with deep the layer data too (its log
// lines go to report). Throws psd::format_error when the directories cannot be read exactly: an
// entry or value past the end of the file, a directory chain that loops, directories that
// overlap, an entry of an unknown type, offsets without their byte counts, anything that overlaps
// a value about to change, or an offset or count to rewrite that shares its bytes with a strip, a
// packet or another value.
//
// From a source, the new file comes as edit.pieces: the original's stretches it keeps, and the
// new values, directories and tables of offsets, so that the image data is never read; write_pieces()
// streams them. From bytes in memory, it comes whole as edit.bytes.
//
// With share_block (a file system's block size, a multiple of 8), what follows a changed value
// moves back by whole blocks, so that the new file can share the image data with the original
// instead of copying it; up to a block less is saved, the rest of the old place being zeros.
image_edit slim(const psd::source& file, bool deep = false, const slim::report_fn& report = {},
                std::uint64_t share_block = 0);
image_edit slim(const std::vector<std::uint8_t>& file, bool deep = false, const slim::report_fn& report = {},
                std::uint64_t share_block = 0);

// Reads written back and throws slim::failure (verify) unless it has the original's directories
// with the same entries (tag, type, count; the count of an edited value excepted), every packet
// equal to edit.packets, the layer data equal to edit.layers (to the original's where that is
// empty or missing), every offset the original's moved by what was cut before it, every value,
// strip and tile whole where it moved to, every other byte of the original (gaps, trailing bytes)
// too, and zeros between each new value and where the old one ended.
// Files are compared piece by piece: neither needs to be in memory. Stretches that both files keep
// in the same blocks on disk (see psd::extent_sharing::same_storage) are not read.
void verify(const psd::source& original, const image_edit& edit, const psd::source& written);
void verify(const std::vector<std::uint8_t>& original, const image_edit& edit,
            const std::vector<std::uint8_t>& written);

}  // namespace formats::tiff
