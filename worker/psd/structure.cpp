#include "structure.h"

#include "checked.h"
#include "cursor.h"

namespace psd {

bool starts_like_photoshop(cursor c) {
    return c.remaining() >= 6 && c.fourcc() == photoshop_signature && is_supported_version(c.u16());
}

namespace {

// File header (26 bytes):
//   offset  size  field
//   0       4     signature "8BPS"
//   4       2     version: 1 PSD, 2 PSB
//   6       6     reserved, zero
//   12      2     channels
//   14      4     height
//   18      4     width
//   22      2     depth (bits per channel)
//   24      2     colour mode
header read_header(cursor& file) {
    if (file.remaining() < 4 || file.fourcc() != photoshop_signature) throw format_error("not a Photoshop document");
    header h;
    h.version = file.u16();
    if (!is_supported_version(h.version))
        throw format_error("unsupported document version " + std::to_string(h.version));
    file.skip(6);
    h.channels = file.u16();
    h.height = file.u32();
    h.width = file.u32();
    h.depth = file.u16();
    h.color_mode = file.u16();
    return h;
}

}  // namespace

// The document, section after section (PSB in brackets):
//   file header             26 bytes
//   colour mode data        u32 length, data
//   image resources         u32 length, resource blocks (image_resources.h)
//   layer and mask section  u32 [u64] length, then:
//                             layer info: u32 [u64] length, layer count, records, channel data
//                             global layer mask info: u32 length, data
//                             global tagged blocks to the end of the section
//   image data              to the end of the file: not read
document_structure parse_document(const source& src) {
    document_structure s;
    cursor file(src, 0, src.size(), "file header");
    s.file_header = read_header(file);
    const int version = s.file_header.version;

    file.length_prefixed(4, "colour mode data", "colour mode data extends past the end of the file");

    s.resources = read_image_resources(file);

    layer_mask_section& lm = s.layer_section;
    lm.length_field = file.pos();
    lm.length_width = version == 2 ? 8 : 4;
    cursor section = file.length_prefixed(lm.length_width, "layer and mask section",
                                          "layer and mask section extends past the end of the file");
    lm.begin = section.begin();
    lm.end = section.end();

    cursor info(src, lm.begin, lm.begin, "layer info");  // empty unless the section has one
    if (section.remaining() > 0) {
        info = section.length_prefixed(lm.length_width, "layer info");
        if (section.remaining() >= 4) {
            section.length_prefixed(4, "global layer mask info");
            s.global_blocks = read_tagged_blocks(section, version);
        } else {
            s.global_blocks.tail = section.pos();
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
        records = read_layer_records(block_data(src, *high_depth, "layer info"), version);
    else if (info.remaining() > 0)
        records = read_layer_records(info, version);
    else if (layr)
        records = read_layer_records(block_data(src, *layr, "layer info"), version);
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
