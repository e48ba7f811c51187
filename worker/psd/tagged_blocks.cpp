#include "tagged_blocks.h"

#include "checked.h"
#include "cursor.h"

#include <algorithm>
#include <array>

namespace psd {

namespace {

bool is_block_signature(const std::string& s) { return s == "8BIM" || s == "8B64"; }

// A block may end at `next` when the region ends there, when another block starts there, or
// when only a few zero bytes (padding) remain.
bool plausible_next(const source& src, std::uint64_t next, std::uint64_t end) {
    if (next == end) return true;
    if (next > end) return false;
    std::uint64_t left = end - next;
    if (left >= 12) {
        char sig[4];
        src.read(next, sig, 4);
        return is_block_signature(std::string(sig, 4));
    }
    std::uint8_t rest[12];
    src.read(next, rest, std::size_t(left));
    return std::all_of(rest, rest + left, [](std::uint8_t b) { return b == 0; });
}

std::uint64_t read_length(const source& src, std::uint64_t offset, int width) {
    std::uint8_t b[8];
    src.read(offset, b, std::size_t(width));
    std::uint64_t v = 0;
    for (int i = 0; i < width; ++i) v = (v << 8) | b[i];
    return v;
}

}  // namespace

int standard_length_width(const std::string& key, int version) {
    if (version != 2) return 4;
    static const std::array<const char*, 19> wide = {
        "LMsk", "Lr16", "Lr32", "Layr", "Mt16", "Mt32", "Mtrn", "Alph", "FMsk", "lnk2",
        "FEid", "FXid", "PxSD", "lnk3", "lnkE", "pths", "extn", "cinf", "artd"};
    for (const char* k : wide)
        if (key == k) return 8;
    return 4;
}

tagged_block_list read_tagged_blocks(const source& src, std::uint64_t begin, std::uint64_t end,
                                     int version, const std::string& what) {
    tagged_block_list list;
    std::uint64_t pos = begin;
    while (end - pos >= 12) {
        cursor c(src, pos, end, what);
        tagged_block block;
        block.start = pos;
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
            int width = widths[std::size_t(w)];
            std::uint64_t data = pos + 8 + std::uint64_t(width);
            if (data > end) continue;
            std::uint64_t length = read_length(src, pos + 8, width);
            if (!range_fits(data, length, end)) continue;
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
                throw format_error("tagged block '" + block.key + "' extends past the end of " + what);
            block = first_fit;
        }
        list.blocks.push_back(block);
        pos = block.end;
    }
    list.tail = pos;
    return list;
}

}  // namespace psd
