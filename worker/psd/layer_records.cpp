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

bool is_block_signature_at(const source& src, std::uint64_t pos, std::uint64_t end) {
    if (end - pos < 4) return false;
    char sig[4];
    src.read(pos, sig, 4);
    std::string s(sig, 4);
    return s == "8BIM" || s == "8B64";
}

// The Pascal name is padded to a multiple of 4 (length byte included); some writers pad to 2
// or not at all. The tagged blocks begin where the padding ends.
std::uint64_t blocks_start_after_name(const source& src, std::uint64_t name_pos,
                                      std::uint8_t name_length, std::uint64_t end) {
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
        if (next == end || is_block_signature_at(src, next, end)) return next;
    }
    if (!fits) throw format_error("truncated layer name");
    return first_fit;
}

const std::set<std::string>& adjustment_keys() {
    static const std::set<std::string> keys = {"brit", "levl", "curv", "expA", "vibA", "hue ",
                                               "hue2", "blnc", "blwh", "phfl", "mixr", "clrL",
                                               "nvrt", "post", "thrs", "grdm", "selc"};
    return keys;
}

const std::set<std::string>& fill_keys() {
    static const std::set<std::string> keys = {"SoCo", "GdFl", "PtFl"};
    return keys;
}

const std::set<std::string>& vector_keys() {
    static const std::set<std::string> keys = {"vmsk", "vsms", "vogk", "vscg", "vstk"};
    return keys;
}

struct divider_info {
    int type = -1;
    std::string blend;
};

divider_info read_divider(const source& src, const tagged_block& b) {
    divider_info d;
    cursor c(src, b.data_offset, b.data_end(), "section divider");
    d.type = int(c.u32());
    if (c.remaining() >= 8 && c.fourcc() == "8BIM") d.blend = c.fourcc();
    return d;
}

std::string read_smart_object_id(const source& src, const tagged_block& b) {
    cursor c(src, b.data_offset, b.data_end(), "smart object layer data");
    c.skip(4);  // "soLD" / "soLE"
    c.u32();    // version
    c.u32();    // descriptor version
    return find_text_item(c, "Idnt").value_or(std::string());
}

std::string read_placed_id(const source& src, const tagged_block& b) {
    cursor c(src, b.data_offset, b.data_end(), "placed layer data");
    c.skip(4);  // "plcL"
    c.u32();    // version
    return legacy_to_utf8(read_pascal_bytes(c));
}

std::string read_unicode_name(const source& src, const tagged_block& b) {
    cursor c(src, b.data_offset, b.data_end(), "unicode layer name");
    return read_unicode_string(c);
}

layer_record read_record(cursor& c, int version) {
    layer_record rec;
    rec.start = c.pos();
    c.set_context("layer record");
    c.skip(16);  // rectangle
    std::uint16_t channels = c.u16();
    c.skip(checked_mul(channels, version == 2 ? 10 : 6, "layer record"));
    if (c.fourcc() != "8BIM") throw format_error("bad layer record signature");
    rec.info.blend_mode = c.fourcc();
    rec.info.opacity = c.u8();
    c.u8();  // clipping
    std::uint8_t flags = c.u8();
    rec.info.visible = !(flags & 2);
    c.u8();  // filler
    std::uint32_t extra_length = c.u32();
    c.require(extra_length);
    const std::uint64_t extra_end = c.pos() + extra_length;
    rec.end = extra_end;

    cursor extra(c.src(), c.pos(), extra_end, "layer record");
    extra.skip(extra.u32());  // layer mask data
    extra.skip(extra.u32());  // blending ranges
    std::uint64_t name_pos = extra.pos();
    std::string pascal_name = read_pascal_bytes(extra);
    std::uint64_t blocks_begin =
        blocks_start_after_name(c.src(), name_pos, std::uint8_t(pascal_name.size()), extra_end);
    c.seek(extra_end);

    const source& src = c.src();
    tagged_block_list list = read_tagged_blocks(src, blocks_begin, extra_end, version, "layer record");
    std::set<std::string> keys;
    std::string unicode_name;
    bool has_unicode_name = false;
    divider_info lsct, lsdk;
    std::string so_id, placed_id;
    for (const tagged_block& b : list.blocks) {
        keys.insert(b.key);
        if (b.key == "luni" && !has_unicode_name) {
            unicode_name = read_unicode_name(src, b);
            has_unicode_name = true;
        } else if (b.key == "lsct" && lsct.type < 0) {
            lsct = read_divider(src, b);
        } else if (b.key == "lsdk" && lsdk.type < 0) {
            lsdk = read_divider(src, b);
        } else if ((b.key == "SoLd" || b.key == "SoLE") && so_id.empty()) {
            so_id = read_smart_object_id(src, b);
        } else if ((b.key == "PlLd" || b.key == "plLd") && placed_id.empty()) {
            placed_id = read_placed_id(src, b);
        }
    }
    rec.info.name = has_unicode_name ? unicode_name : legacy_to_utf8(pascal_name);
    rec.info.smart_object_id = !so_id.empty() ? so_id : placed_id;

    // A nested divider ("lsdk") describes the record when both are present.
    const divider_info& divider = lsdk.type >= 0 ? lsdk : lsct;
    rec.divider = divider.type;
    rec.divider_blend = divider.blend;

    auto has_any = [&keys](const std::set<std::string>& wanted) {
        return std::any_of(wanted.begin(), wanted.end(),
                           [&keys](const std::string& k) { return keys.count(k) > 0; });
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

std::vector<layer_record> read_layer_records(const source& src, std::uint64_t begin,
                                             std::uint64_t end, int version) {
    std::vector<layer_record> records;
    if (begin == end) return records;
    cursor c(src, begin, end, "layer info");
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
