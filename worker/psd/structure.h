// The thin parsed view of a document: where its sections, resources, layer records, global
// tagged blocks and linked-file entries lie in the source, plus the decoded fields the rest of
// the codec needs. Everything not listed here stays bytes of the source.
#pragma once

#include "cursor.h"
#include "fourcc.h"
#include "image_resources.h"
#include "layer_records.h"
#include "linked_files.h"
#include "source.h"
#include "tagged_blocks.h"

#include <cstdint>
#include <vector>

namespace psd {

struct layer_mask_section {
    std::uint64_t length_field = 0;  // offset of the section's length
    int length_width = 4;            // 4 in PSD, 8 in PSB
    std::uint64_t begin = 0;         // first byte after the length field
    std::uint64_t end = 0;
};

struct document_structure {
    header file_header;
    image_resource_section resources;
    layer_mask_section layer_section;
    tagged_block_list global_blocks;   // empty when the section has none
    std::vector<linked_entry> linked;  // entries of all linked-file blocks, in file order
    std::vector<layer> layers;         // top to bottom
};

// Parses the document in src; throws format_error (or io_error from a file source).
document_structure parse_document(const source& src);

// The signature every document starts with, and the versions this codec reads.
constexpr fourcc photoshop_signature = "8BPS";
constexpr bool is_supported_version(int version) { return version == 1 || version == 2; }

// True when the region of c starts like a document this codec reads: the signature, then a
// supported version. Reads a copy of c; never throws format_error.
bool starts_like_photoshop(cursor c);

}  // namespace psd
