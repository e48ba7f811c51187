// What slimming a PNG, JPEG or TIFF file gives: the new file (whole in memory, or for a TIFF read
// from a file, as pieces of the original and new bytes), and what the writer expects the new file
// to hold where it differs from the original (its XMP), so that the file written to disk can be
// read back and compared with both.
//
// PNG and JPEG files are small next to layered documents (a photograph, a web image): they are
// read, edited and compared whole in memory. A TIFF can be as large as a layered document, and its
// image data is only ever copied. Everything outside the XMP is copied byte for byte.
#pragma once

#include "xmp/xmp.h"

#include <cstdint>
#include <vector>

namespace formats {

// A stretch of a new file: size bytes of the original from `from` where copied, else literal.
struct piece {
    bool copied = false;
    std::uint64_t from = 0;
    std::uint64_t size = 0;
    std::vector<std::uint8_t> literal;
};

struct image_edit {
    int removed = 0;            // XMP elements removed, over every packet of the file
    int embedded = 0;           // embedded documents stored back (in a TIFF's layer data, with deep)
    slim::xmp_entries entries;  // what they held
    bool packet_kept = false;   // a packet is not well-formed XML and was left as it was
    // The new file; empty when nothing was removed.
    std::vector<std::uint8_t> bytes;
    // The XMP packet the new file holds (the main packet in a JPEG; as text, where a PNG holds it
    // compressed), and in a JPEG with Extended XMP the extended packet it holds (empty without
    // one). A TIFF gives its packets below instead.
    std::vector<std::uint8_t> packet;
    std::vector<std::uint8_t> extended;
    // In a TIFF, the packet of every directory that has one, in the order the file is read,
    // edited or not.
    std::vector<std::vector<std::uint8_t>> packets;
    // In a TIFF slimmed with deep, the layer data (tag 37724) of every directory that has it, in the
    // same order: the cleaned value, or nothing where it is kept as it is; no entries without deep.
    std::vector<std::vector<std::uint8_t>> layers;

    // A TIFF slimmed from a file (see tiff.h) gives its new file as pieces instead of bytes, so
    // that the image data is copied from the original on writing and never held in memory.
    std::vector<piece> pieces;
    // The block at which a TIFF's new file is to share its image data with the original; 0 when
    // it is a copy.
    std::uint64_t share_block = 0;

    bool nothing_removed() const { return removed == 0 && embedded == 0; }
    // The size of the new file.
    std::uint64_t new_size() const {
        std::uint64_t size = bytes.size();
        for (const piece& p : pieces) size += p.size;
        return size;
    }
};

}  // namespace formats
