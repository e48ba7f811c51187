#include "linked_files.h"

#include "checked.h"
#include "cursor.h"
#include "descriptor.h"
#include "text.h"

#include <algorithm>

namespace psd {

bool is_linked_file_block(const std::string& key) {
    return key == "lnkD" || key == "lnk2" || key == "lnk3" || key == "lnkE";
}

namespace {

bool starts_like_photoshop(const source& src, std::uint64_t offset, std::uint64_t size) {
    if (size < 6) return false;
    std::uint8_t head[6];
    src.read(offset, head, 6);
    return std::equal(head, head + 4, "8BPS") && head[4] == 0 && (head[5] == 1 || head[5] == 2);
}

// The fields of an entry's body. Throws format_error on anything it cannot read; the caller then
// keeps the entry as an unreadable one.
void read_body(const source& src, linked_entry& e) {
    cursor c(src, e.body(), e.body_end(), "linked file entry");
    e.info.type = c.fourcc();
    c.u32();  // version
    e.info.id = legacy_to_utf8(read_pascal_bytes(c));
    skip_unicode_string(c);  // original file name
    e.info.file_type = c.fourcc();
    c.skip(4);  // file creator
    e.data_size_field = c.pos();
    e.info.data_size = c.u64();
    if (e.info.type == "liFD") {
        if (c.u8()) {
            c.u32();  // descriptor version
            c.set_context("linked file open descriptor");
            skip_descriptor(c);
            c.set_context("linked file entry");
        }
        e.data_offset = c.pos();
        if (!range_fits(e.data_offset, e.info.data_size, e.body_end()))
            throw format_error("embedded file extends past its linked file entry");
        e.info.is_photoshop = starts_like_photoshop(src, e.data_offset, e.info.data_size);
    }
}

// Only the entry's length is needed to go on to the next one; a body that cannot be read makes
// this entry unreadable, never the document.
linked_entry read_entry(const source& src, std::uint64_t pos, std::uint64_t block_end) {
    linked_entry e;
    e.start = pos;
    cursor head(src, pos, block_end, "linked file entry");
    e.length = head.u64();
    if (!range_fits(e.body(), e.length, block_end))
        throw format_error("linked file entry extends past its block");
    std::uint64_t pad = padding_for(e.length, 4);
    e.end = std::min(block_end, e.body_end() + pad);
    try {
        read_body(src, e);
    } catch (const format_error& error) {
        e.info.readable = false;
        e.info.fault = error.what();
        e.info.is_photoshop = false;
        e.data_offset = 0;
    }
    return e;
}

}  // namespace

std::vector<linked_entry> read_linked_entries(const source& src, const tagged_block& block,
                                              std::size_t block_index) {
    std::vector<linked_entry> entries;
    std::uint64_t pos = block.data_offset;
    const std::uint64_t end = block.data_end();
    while (end - pos >= 8 && !is_zero_range(src, pos, std::min(end, pos + 8))) {
        linked_entry e;
        try {
            e = read_entry(src, pos, end);
        } catch (const format_error&) {
            // A length past the block leaves no way to find the entries after it: the rest of
            // the block stays as it is, unread.
            break;
        }
        e.block_index = block_index;
        pos = e.end;
        entries.push_back(std::move(e));
    }
    return entries;
}

}  // namespace psd
