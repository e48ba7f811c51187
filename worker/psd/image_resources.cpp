#include "image_resources.h"

#include "checked.h"
#include "cursor.h"

namespace psd {

namespace {

bool is_resource_signature(fourcc s) { return s == "8BIM" || s == "MeSa" || s == "PHUT" || s == "AgHg" || s == "DCSR"; }

}  // namespace

// The section: u32 length, then resource blocks up to the end, possibly followed by zero
// padding. A resource block:
//   offset  size  field
//   0       4     signature "8BIM" (rarely "MeSa", "PHUT", "AgHg", "DCSR")
//   4       2     id
//   6       1+n   name, Pascal string padded with a zero byte to an even length
//   ...     4     data size D
//   +4      D     data, padded with a zero byte to an even length (D does not count the pad)
image_resource_section read_image_resources(cursor& file) {
    image_resource_section section;
    section.length_field = file.pos();
    cursor c =
        file.length_prefixed(4, "image resources section", "image resources section extends past the end of the file");
    section.begin = c.begin();
    section.end = c.end();

    c.set_context("image resource");
    while (c.remaining() > 0) {
        if (is_zero_range(c.src(), c.pos(), c.end())) break;
        image_resource r;
        r.start = c.pos();
        r.signature = c.fourcc();
        if (!is_resource_signature(r.signature)) throw format_error("bad image resource signature");
        r.id = c.u16();
        std::uint8_t name_length = c.u8();
        c.skip(name_length + ((1u + name_length) % 2));
        r.size_field = c.pos();
        cursor data = c.length_prefixed(4, "image resource", "image resource extends past its section");
        r.size = std::uint32_t(data.remaining());
        r.data_offset = data.begin();
        r.end = data.end();
        if (r.size % 2) {
            if (c.remaining() > 0) {
                c.skip(1);
                ++r.end;
            } else {
                r.pads_to_even = false;
            }
        }
        section.resources.push_back(r);
    }
    section.tail = c.pos();
    return section;
}

}  // namespace psd
