// Layer records of a layer info structure (the one in the layer and mask section, or the one
// inside a global "Lr16"/"Lr32"/"Layr" block), and the layer tree built from them.
#pragma once

#include "cursor.h"
#include "source.h"

#include <cstdint>
#include <string>
#include <vector>

namespace psd {

struct layer_record {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    layer info;                 // kind, name, visibility, opacity, blend mode, smart object id
    int divider = -1;           // section divider type ("lsct"/"lsdk"), -1 without a divider
    std::string divider_blend;  // blend mode key stored in the divider, if any
};

// Reads the records of the layer info body in the cursor's region: the layer count, then the
// records. Channel image data after the records is not read. version is the file version.
std::vector<layer_record> read_layer_records(cursor info, int version);

// Groups nested deeper than this are treated as a malformed document: Photoshop nests far less,
// and everything that walks the tree recursively must not run out of stack.
constexpr std::size_t max_group_depth = 256;

// Builds the tree, top to bottom, from records stored bottom to top. A group is the record
// with divider type 1 or 2 and holds the records down to its bounding divider (type 3).
std::vector<layer> build_layer_tree(const std::vector<layer_record>& records);

}  // namespace psd
