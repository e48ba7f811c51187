#include "image_resources.h"

#include "checked.h"
#include "cursor.h"

#include <algorithm>

namespace psd {

namespace {

bool is_resource_signature(const std::string& s) {
    return s == "8BIM" || s == "MeSa" || s == "PHUT" || s == "AgHg" || s == "DCSR";
}


}  // namespace

image_resource_section read_image_resources(const source& src, std::uint64_t offset) {
    image_resource_section section;
    section.length_field = offset;
    cursor head(src, offset, src.size(), "image resources section");
    std::uint32_t length = head.u32();
    section.begin = head.pos();
    if (!range_fits(section.begin, length, src.size()))
        throw format_error("image resources section extends past the end of the file");
    section.end = section.begin + length;

    std::uint64_t pos = section.begin;
    while (pos < section.end) {
        if (is_zero_range(src, pos, section.end)) break;
        cursor c(src, pos, section.end, "image resource");
        image_resource r;
        r.start = pos;
        r.signature = c.fourcc();
        if (!is_resource_signature(r.signature))
            throw format_error("bad image resource signature");
        r.id = c.u16();
        std::uint8_t name_length = c.u8();
        c.skip(name_length + ((1u + name_length) % 2));
        r.size_field = c.pos();
        r.size = c.u32();
        r.data_offset = c.pos();
        if (!range_fits(r.data_offset, r.size, section.end))
            throw format_error("image resource extends past its section");
        r.end = r.data_offset + r.size;
        if (r.size % 2) {
            if (r.end < section.end)
                ++r.end;
            else
                r.pads_to_even = false;
        }
        section.resources.push_back(r);
        pos = r.end;
    }
    section.tail = pos;
    return section;
}

}  // namespace psd
