#include "tagged_blocks.h"

#include "checked.h"

#include <algorithm>
#include <array>

namespace psd {

namespace {

// A block may end at `next` when the region ends there, when another block starts there, or
// when only a few zero bytes (padding) remain.
bool plausible_next(const source& src, std::uint64_t next, std::uint64_t end) {
    if (next == end) return true;
    if (next > end) return false;
    std::uint64_t left = end - next;
    if (left >= 12) return block_signature_at(src, next, end);
    std::uint8_t rest[12];
    src.read(next, rest, std::size_t(left));
    return std::all_of(rest, rest + left, [](std::uint8_t b) { return b == 0; });
}

}  // namespace

bool is_block_signature(fourcc signature) { return signature == "8BIM" || signature == "8B64"; }

bool block_signature_at(const source& src, std::uint64_t pos, std::uint64_t end) {
    if (pos > end || end - pos < 4) return false;
    char signature[4];
    src.read(pos, signature, 4);
    return is_block_signature(fourcc::from_bytes(signature));
}

int standard_length_width(fourcc key, int version) {
    if (version != 2) return 4;
    static const std::array<fourcc, 19> wide = {"LMsk", "Lr16", "Lr32", "Layr", "Mt16", "Mt32", "Mtrn",
                                                "Alph", "FMsk", "lnk2", "FEid", "FXid", "PxSD", "lnk3",
                                                "lnkE", "pths", "extn", "cinf", "artd"};
    return std::find(wide.begin(), wide.end(), key) != wide.end() ? 8 : 4;
}

// Tagged block (PSB in brackets):
//   offset   size    field
//   0        4       signature "8BIM" or "8B64"
//   4        4       key
//   8        4 [8]   data length L; 8 bytes in PSB for the keys of standard_length_width, though
//                    writers differ, so both widths are tried
//   12 [16]  L       data
//   ...      0-3     padding to an even length or a multiple of 4, counted in L by some writers
tagged_block_list read_tagged_blocks(cursor region, int version) {
    tagged_block_list list;
    const source& src = region.src();
    const std::uint64_t end = region.end();
    while (region.remaining() >= 12) {
        // Reads ahead on a copy: the region moves only past a block it has accepted.
        cursor c = region;
        tagged_block block;
        block.start = c.pos();
        block.signature = c.fourcc();
        if (!is_block_signature(block.signature)) break;
        block.key = c.fourcc();

        int primary = standard_length_width(block.key, version);
        std::array<int, 2> widths = {primary, primary == 8 ? 4 : 8};
        int width_count = version == 2 ? 2 : 1;
        const std::uint64_t aligns[3] = {1, 2, 4};

        bool found = false;
        bool fits_any = false;
        tagged_block first_fit;
        for (int w = 0; w < width_count && !found; ++w) {
            const int width = widths[std::size_t(w)];
            cursor field = c;
            if (field.remaining() < std::uint64_t(width)) continue;
            const std::uint64_t length = field.length(width);
            if (length > field.remaining()) continue;
            const std::uint64_t data = field.pos();
            for (std::uint64_t align : aligns) {
                std::uint64_t next = data + length + padding_for(length, align);
                if (next > end) continue;
                tagged_block candidate = block;
                candidate.length_width = width;
                candidate.length = length;
                candidate.data_offset = data;
                candidate.end = next;
                if (!fits_any) {
                    fits_any = true;
                    first_fit = candidate;
                }
                if (plausible_next(src, next, end)) {
                    block = candidate;
                    found = true;
                    break;
                }
            }
        }
        if (!found) {
            if (!fits_any)
                throw format_error("tagged block '" + block.key.str() + "' extends past the end of " +
                                   region.context());
            block = first_fit;
        }
        list.blocks.push_back(block);
        region.seek(block.end);
    }
    list.tail = region.pos();
    return list;
}

}  // namespace psd
