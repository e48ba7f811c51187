#include "structure.h"

#include "checked.h"
#include "cursor.h"

namespace psd {

namespace {

header read_header(const source& src) {
    if (src.size() < 4) throw format_error("not a Photoshop document");
    char signature[4];
    src.read(0, signature, 4);
    if (std::string(signature, 4) != "8BPS") throw format_error("not a Photoshop document");
    cursor c(src, 4, src.size(), "file header");
    header h;
    h.version = c.u16();
    if (h.version != 1 && h.version != 2)
        throw format_error("unsupported document version " + std::to_string(h.version));
    c.skip(6);
    h.channels = c.u16();
    h.height = c.u32();
    h.width = c.u32();
    h.depth = c.u16();
    h.color_mode = c.u16();
    return h;
}

}  // namespace

document_structure parse_document(const source& src) {
    document_structure s;
    s.file_header = read_header(src);
    const int version = s.file_header.version;

    cursor c(src, 26, src.size(), "colour mode data");
    std::uint32_t color_data = c.u32();
    if (!range_fits(c.pos(), color_data, src.size()))
        throw format_error("colour mode data extends past the end of the file");
    c.skip(color_data);

    s.resources = read_image_resources(src, c.pos());

    layer_mask_section& lm = s.layer_section;
    lm.length_field = s.resources.end;
    lm.length_width = version == 2 ? 8 : 4;
    cursor section(src, lm.length_field, src.size(), "layer and mask section");
    std::uint64_t section_length = section.length(lm.length_width);
    lm.begin = section.pos();
    if (!range_fits(lm.begin, section_length, src.size()))
        throw format_error("layer and mask section extends past the end of the file");
    lm.end = lm.begin + section_length;

    std::uint64_t info_begin = lm.begin, info_end = lm.begin;
    if (section_length > 0) {
        cursor body(src, lm.begin, lm.end, "layer info");
        std::uint64_t info_length = body.length(lm.length_width);
        body.require(info_length);
        info_begin = body.pos();
        info_end = info_begin + info_length;
        body.seek(info_end);
        if (body.remaining() >= 4) {
            body.set_context("global layer mask info");
            body.skip(body.u32());
            s.global_blocks =
                read_tagged_blocks(src, body.pos(), lm.end, version, "layer and mask section");
        } else {
            s.global_blocks.tail = body.pos();
        }
    }

    // 16- and 32-bit documents keep their layers in a global "Lr16"/"Lr32" block and leave the
    // section's own layer info empty; "Layr" is a last resort.
    const tagged_block* high_depth = nullptr;
    const tagged_block* layr = nullptr;
    for (const tagged_block& b : s.global_blocks.blocks) {
        if (b.length == 0) continue;
        if ((b.key == "Lr16" || b.key == "Lr32") && !high_depth) high_depth = &b;
        if (b.key == "Layr" && !layr) layr = &b;
    }
    std::vector<layer_record> records;
    if (high_depth)
        records = read_layer_records(src, high_depth->data_offset, high_depth->data_end(), version);
    else if (info_end > info_begin)
        records = read_layer_records(src, info_begin, info_end, version);
    else if (layr)
        records = read_layer_records(src, layr->data_offset, layr->data_end(), version);
    s.layers = build_layer_tree(records);

    for (std::size_t i = 0; i < s.global_blocks.blocks.size(); ++i) {
        const tagged_block& b = s.global_blocks.blocks[i];
        if (!is_linked_file_block(b.key)) continue;
        std::vector<linked_entry> entries = read_linked_entries(src, b, i);
        for (linked_entry& e : entries) s.linked.push_back(std::move(e));
    }
    return s;
}

}  // namespace psd
