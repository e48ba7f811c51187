// Entries of the global linked-file blocks "lnkD", "lnk2", "lnk3" and "lnkE": the files that
// smart-object layers place, embedded ("liFD") or referenced ("liFE", "liFA").
#pragma once

#include "fourcc.h"
#include "source.h"
#include "tagged_blocks.h"

#include <cstdint>
#include <vector>

namespace psd {

bool is_linked_file_block(fourcc key);

struct linked_entry {
    linked_file info;
    std::size_t block_index = 0;        // the global block holding the entry
    std::uint64_t start = 0;            // the entry's u64 length field
    std::uint64_t length = 0;           // entry length as stored (padding not counted)
    std::uint64_t end = 0;              // after the entry's padding
    std::uint64_t data_size_field = 0;  // offset of the u64 data length
    std::uint64_t data_offset = 0;      // "liFD": first byte of the embedded file

    std::uint64_t body() const { return start + 8; }
    std::uint64_t body_end() const { return body() + length; }
    std::uint64_t data_end() const { return data_offset + info.data_size; }
};

// Reads the entries of one linked-file block.
std::vector<linked_entry> read_linked_entries(const source& src, const tagged_block& block, std::size_t block_index);

}  // namespace psd
