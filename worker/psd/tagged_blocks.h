// Tagged blocks ("additional layer information"): signature, key, length, data, padding.
//
// Writers differ in the width of the length field of some keys in PSB files, in the alignment
// they pad to, and in whether the length counts the padding. The reader therefore checks each
// reading of a block against where the next block must begin and keeps what it found, so an
// edit can keep the file's own conventions.
#pragma once

#include "cursor.h"
#include "fourcc.h"
#include "source.h"

#include <cstdint>
#include <string>
#include <vector>

namespace psd {

struct tagged_block {
    std::uint64_t start = 0;  // the signature
    fourcc signature;         // "8BIM" or "8B64"
    fourcc key;
    int length_width = 4;           // 4 or 8 bytes, as the file stores it
    std::uint64_t length = 0;       // as stored
    std::uint64_t data_offset = 0;  // first byte after the length field
    std::uint64_t end = 0;          // after the data and its padding: where the next block begins

    std::uint64_t length_field() const { return data_offset - std::uint64_t(length_width); }
    std::uint64_t data_end() const { return data_offset + length; }
    std::uint64_t padding() const { return end - data_end(); }
};

struct tagged_block_list {
    std::vector<tagged_block> blocks;
    // Where reading stopped. Bytes from here to the end of the region are not a block (padding,
    // or data of a kind the reader does not know) and are kept as they are.
    std::uint64_t tail = 0;
};

// The signatures a tagged block starts with: "8BIM", and "8B64" (PSB).
bool is_block_signature(fourcc signature);
// True when at least 4 bytes of src lie in [pos, end) and they are a block signature.
bool block_signature_at(const source& src, std::uint64_t pos, std::uint64_t end);

// Reads the blocks from the cursor's position to the end of its region. version is the file
// version (1 PSD, 2 PSB); the cursor's context names the region in messages.
tagged_block_list read_tagged_blocks(cursor region, int version);

// A cursor confined to the data of a block (its padding not included).
inline cursor block_data(const source& src, const tagged_block& b, std::string what) {
    return cursor(src, b.data_offset, b.data_end(), std::move(what));
}

// The length-field width a PSB file normally uses for this key (4 or 8); 4 for every key in PSD.
int standard_length_width(fourcc key, int version);

}  // namespace psd
