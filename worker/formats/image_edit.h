// What slimming a PNG, JPEG or TIFF file gives: the whole new file in memory, and what the writer
// expects the new file to hold where it differs from the original (its XMP), so that the file
// written to disk can be read back and compared with both.
//
// These files are small next to layered documents (a photograph, a web image): they are read,
// edited and compared whole in memory. Everything outside the XMP is copied byte for byte.
#pragma once

#include "slim/xmp.h"

#include <cstdint>
#include <vector>

namespace formats {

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
    // same order, cleaned or not; empty otherwise.
    std::vector<std::vector<std::uint8_t>> layers;

    bool nothing_removed() const { return removed == 0 && embedded == 0; }
};

}  // namespace formats
