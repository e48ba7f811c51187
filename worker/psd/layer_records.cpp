#include "layer_records.h"

#include "checked.h"
#include "cursor.h"
#include "descriptor.h"
#include "tagged_blocks.h"
#include "text.h"

#include <algorithm>
#include <set>

namespace psd {

namespace {

// The Pascal name is padded to a multiple of 4 (length byte included); some writers pad to 2
// or not at all. The tagged blocks begin where the padding ends; name_pos is the name's length
// byte in the region of extra.
std::uint64_t blocks_start_after_name(const cursor& extra, std::uint64_t name_pos, std::uint8_t name_length) {
    const std::uint64_t end = extra.end();
    std::uint64_t raw = 1u + name_length;
    std::uint64_t first_fit = 0;
    bool fits = false;
    for (std::uint64_t align : {4u, 2u, 1u}) {
        std::uint64_t next = name_pos + raw + padding_for(raw, align);
        if (next > end) continue;
        if (!fits) {
            fits = true;
            first_fit = next;
        }
        if (next == end || block_signature_at(extra.src(), next, end)) return next;
    }
    if (!fits) throw format_error("truncated layer name");
    return first_fit;
}

const std::set<fourcc>& adjustment_keys() {
    static const std::set<fourcc> keys = {"brit", "levl", "curv", "expA", "vibA", "hue ", "hue2", "blnc", "blwh",
                                          "phfl", "mixr", "clrL", "nvrt", "post", "thrs", "grdm", "selc"};
    return keys;
}

const std::set<fourcc>& fill_keys() {
    static const std::set<fourcc> keys = {"SoCo", "GdFl", "PtFl"};
    return keys;
}

const std::set<fourcc>& vector_keys() {
    static const std::set<fourcc> keys = {"vmsk", "vsms", "vogk", "vscg", "vstk"};
    return keys;
}

struct divider_info {
    int type = -1;
    std::string blend;
};

// Section divider ("lsct"/"lsdk"):
//   offset  size  field
//   0       4     type: 0 other, 1 open group, 2 closed group, 3 bounding divider
//   4       4     optional: signature "8BIM"
//   8       4     optional: blend mode key (a group's own blend mode, "pass" for pass-through)
//   12      4     optional: sub type
divider_info read_divider(cursor c) {
    divider_info d;
    d.type = int(c.u32());
    if (c.remaining() >= 8 && c.fourcc() == "8BIM") d.blend = c.fourcc().str();
    return d;
}

// Smart object layer data ("SoLd"/"SoLE"):
//   offset  size  field
//   0       4     "soLD" / "soLE"
//   4       4     version
//   8       4     descriptor version
//   12      ...   descriptor; its "Idnt" text item is the placed object's identifier
std::string read_smart_object_id(cursor c) {
    c.skip(4);  // "soLD" / "soLE"
    c.u32();    // version
    c.u32();    // descriptor version
    return find_text_item(c, "Idnt").value_or(std::string());
}

// Placed layer data ("PlLd"/"plLd", older):
//   offset  size  field
//   0       4     "plcL"
//   4       4     version
//   8       1+n   identifier, Pascal string (not padded)
//   ...           page, transform and warp, not read
std::string read_placed_id(cursor c) {
    c.skip(4);  // "plcL"
    c.u32();    // version
    return legacy_to_utf8(read_pascal_bytes(c));
}

// Layer record (PSB in brackets; +n counts from the end of the channel info):
//   offset  size        field
//   0       16          rectangle: top, left, bottom, right (i32 each)
//   16      2           channel count n
//   18      n*6 [n*10]  channel info: id (i16), data length (u32 [u64])
//   +0      4           blend mode signature "8BIM"
//   +4      4           blend mode key
//   +8      1           opacity
//   +9      1           clipping
//   +10     1           flags: bit 1 hidden, bit 4 pixel data irrelevant
//   +11     1           filler
//   +12     4           extra data length L
//   +16     L           extra data:
//                         layer mask data: u32 length + data
//                         blending ranges: u32 length + data
//                         name: Pascal string padded to a multiple of 4 (by some writers
//                           to 2, or not at all)
//                         tagged blocks to the end of the extra data
layer_record read_record(cursor& c, int version) {
    layer_record rec;
    rec.start = c.pos();
    c.set_context("layer record");
    c.skip(16);  // rectangle
    std::uint16_t channels = c.u16();
    c.skip(checked_mul(channels, version == 2 ? 10 : 6, "layer record"));
    if (c.fourcc() != "8BIM") throw format_error("bad layer record signature");
    rec.info.blend_mode = c.fourcc().str();
    rec.info.opacity = c.u8();
    c.u8();  // clipping
    std::uint8_t flags = c.u8();
    rec.info.visible = !(flags & 2);
    c.u8();  // filler
    cursor extra = c.length_prefixed(4, "layer record");
    rec.end = extra.end();

    extra.skip(extra.u32());  // layer mask data
    extra.skip(extra.u32());  // blending ranges
    std::uint64_t name_pos = extra.pos();
    std::string pascal_name = read_pascal_bytes(extra);
    extra.seek(blocks_start_after_name(extra, name_pos, std::uint8_t(pascal_name.size())));

    const source& src = c.src();
    tagged_block_list list = read_tagged_blocks(extra, version);
    std::set<fourcc> keys;
    std::string unicode_name;
    bool has_unicode_name = false;
    divider_info lsct, lsdk;
    std::string so_id, placed_id;
    for (const tagged_block& b : list.blocks) {
        keys.insert(b.key);
        if (b.key == "luni" && !has_unicode_name) {
            cursor name = block_data(src, b, "unicode layer name");
            unicode_name = read_unicode_string(name);
            has_unicode_name = true;
        } else if (b.key == "lsct" && lsct.type < 0) {
            lsct = read_divider(block_data(src, b, "section divider"));
        } else if (b.key == "lsdk" && lsdk.type < 0) {
            lsdk = read_divider(block_data(src, b, "section divider"));
        } else if ((b.key == "SoLd" || b.key == "SoLE") && so_id.empty()) {
            so_id = read_smart_object_id(block_data(src, b, "smart object layer data"));
        } else if ((b.key == "PlLd" || b.key == "plLd") && placed_id.empty()) {
            placed_id = read_placed_id(block_data(src, b, "placed layer data"));
        }
    }
    rec.info.name = has_unicode_name ? unicode_name : legacy_to_utf8(pascal_name);
    rec.info.smart_object_id = !so_id.empty() ? so_id : placed_id;

    // A nested divider ("lsdk") describes the record when both are present.
    const divider_info& divider = lsdk.type >= 0 ? lsdk : lsct;
    rec.divider = divider.type;
    rec.divider_blend = divider.blend;

    auto has_any = [&keys](const std::set<fourcc>& wanted) {
        return std::any_of(wanted.begin(), wanted.end(), [&keys](fourcc k) { return keys.count(k) > 0; });
    };
    layer_kind kind = layer_kind::pixel;
    if (rec.divider >= 1 && rec.divider <= 3)
        kind = layer_kind::group;
    else if (keys.count("TySh") || keys.count("tySh"))
        kind = layer_kind::type;
    else if (keys.count("SoLd") || keys.count("SoLE") || keys.count("PlLd") || keys.count("plLd"))
        kind = layer_kind::smart_object;
    else if (has_any(adjustment_keys()))
        kind = layer_kind::adjustment;
    // Photoshop stores a shape layer as fill content ("SoCo", "GdFl", "PtFl" or "vscg") with
    // a vector mask and flag bit 4 (pixel data irrelevant): the shape test comes before fill.
    else if ((flags & 0x10) && has_any(vector_keys()))
        kind = layer_kind::shape;
    else if (has_any(fill_keys()))
        kind = layer_kind::fill;
    rec.info.kind = kind;
    return rec;
}

}  // namespace

// Layer info body (its length field is read by the caller):
//   offset  size  field
//   0       2     layer count (i16; negative: the first alpha channel holds the merged
//                 transparency)
//   2       ...   layer records, bottom to top
//   ...           channel image data of every layer, then padding: not read
std::vector<layer_record> read_layer_records(cursor c, int version) {
    std::vector<layer_record> records;
    if (c.remaining() == 0) return records;
    int count = std::abs(int(c.i16()));
    // Every record takes at least 34 bytes, which bounds what a corrupt count can reserve.
    records.reserve(std::size_t(std::min<std::uint64_t>(std::uint64_t(count), c.remaining() / 34)));
    for (int i = 0; i < count; ++i) records.push_back(read_record(c, version));
    return records;
}

std::vector<layer> build_layer_tree(const std::vector<layer_record>& records) {
    struct open_group {
        layer group;
        std::vector<layer> children;
    };
    std::vector<layer> top;
    std::vector<open_group> stack;
    auto current = [&]() -> std::vector<layer>& { return stack.empty() ? top : stack.back().children; };
    auto close = [&]() {
        open_group g = std::move(stack.back());
        stack.pop_back();
        g.group.children = std::move(g.children);
        current().push_back(std::move(g.group));
    };

    for (auto it = records.rbegin(); it != records.rend(); ++it) {
        const layer_record& rec = *it;
        if (rec.divider == 1 || rec.divider == 2) {
            if (stack.size() >= max_group_depth) throw format_error("layer groups nested too deeply");
            open_group g;
            g.group = rec.info;
            if (!rec.divider_blend.empty()) g.group.blend_mode = rec.divider_blend;
            stack.push_back(std::move(g));
        } else if (rec.divider == 3) {
            if (!stack.empty()) {
                close();
            } else {
                // A bounding divider without its group: keep the record as a plain layer
                // rather than lose it.
                layer plain = rec.info;
                plain.kind = layer_kind::pixel;
                top.push_back(std::move(plain));
            }
        } else {
            current().push_back(rec.info);
        }
    }
    // Groups whose bounding divider is missing end at the bottom of the document.
    while (!stack.empty()) close();
    return top;
}

}  // namespace psd
