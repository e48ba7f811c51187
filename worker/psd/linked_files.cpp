#include "linked_files.h"

#include "checked.h"
#include "cursor.h"
#include "descriptor.h"
#include "structure.h"
#include "text.h"

#include <algorithm>

namespace psd {

bool is_linked_file_block(fourcc key) { return key == "lnkD" || key == "lnk2" || key == "lnk3" || key == "lnkE"; }

namespace {

// The fields of an entry's body, in the region of c. Throws format_error on anything it cannot
// read; the caller then keeps the entry as an unreadable one. (+n counts from the end of the name.)
//   offset  size  field
//   0       4     type: "liFD" embedded, "liFE" external, "liFA" alias
//   4       4     version (1 to 7)
//   8       1+n   unique identifier, Pascal string (not padded)
//   ...     4+2m  original file name: u32 character count m, UTF-16BE
//   +0      4     file type ("8BPS", "png ", ...)
//   +4      4     file creator
//   +8      8     data length D
//   +16     1     "liFD": 1 when a file-open descriptor follows (u32 version + descriptor)
//   ...     D     "liFD": the embedded file
//   ...           fields of later versions and of the other types, not read
void read_body(cursor c, linked_entry& e) {
    e.info.type = c.fourcc().str();
    c.u32();  // version
    e.info.id = legacy_to_utf8(read_pascal_bytes(c));
    skip_unicode_string(c);  // original file name
    e.info.file_type = c.fourcc().str();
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
        cursor data = c.region(e.info.data_size, "embedded file", "embedded file extends past its linked file entry");
        e.info.is_photoshop = starts_like_photoshop(data);
    }
}

// An entry: u64 length L, the body (L bytes), zero padding to a multiple of 4 that L does not
// count (cut short at the end of the block). Only the length is needed to go on to the next
// entry; a body that cannot be read makes this entry unreadable, never the document.
linked_entry read_entry(cursor& block) {
    linked_entry e;
    e.start = block.pos();
    cursor body = block.length_prefixed(8, "linked file entry", "linked file entry extends past its block");
    e.length = body.remaining();
    block.skip(std::min(padding_for(e.length, 4), block.remaining()));
    e.end = block.pos();
    try {
        read_body(body, e);
    } catch (const format_error& error) {
        e.info.readable = false;
        e.info.fault = error.what();
        e.info.is_photoshop = false;
        e.data_offset = 0;
    }
    return e;
}

}  // namespace

std::vector<linked_entry> read_linked_entries(const source& src, const tagged_block& block, std::size_t block_index) {
    std::vector<linked_entry> entries;
    cursor rest = block_data(src, block, "linked file entry");
    while (rest.remaining() >= 8 && !is_zero_range(src, rest.pos(), rest.pos() + 8)) {
        linked_entry e;
        try {
            e = read_entry(rest);
        } catch (const format_error&) {
            // A length past the block leaves no way to find the entries after it: the rest of
            // the block stays as it is, unread.
            break;
        }
        e.block_index = block_index;
        entries.push_back(std::move(e));
    }
    return entries;
}

}  // namespace psd
