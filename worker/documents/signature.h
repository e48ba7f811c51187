// The structure of a document that a rewrite must preserve: canvas, file version, bit depth,
// colour mode and the layer tree. Two signatures are compared as a whole.
#pragma once

#include "psd/document.h"

#include <string>
#include <vector>

namespace slim {

struct layer_signature {
    std::string kind;
    std::string name;
    bool visible = true;
    int opacity = 255;
    std::string blend_mode;
    std::vector<layer_signature> children;

    bool operator==(const layer_signature& other) const;
    bool operator!=(const layer_signature& other) const { return !(*this == other); }
};

struct document_signature {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int version = 0;
    int depth = 0;
    int color_mode = 0;
    std::vector<layer_signature> layers;

    bool operator==(const document_signature& other) const;
    bool operator!=(const document_signature& other) const { return !(*this == other); }
};

layer_signature layer_signature_of(const psd::layer& layer);
document_signature structure_signature(const psd::document& document);

// Every layer below a container, depth first: a layer, then everything inside it (if it is a
// group), before its next sibling.
std::vector<const psd::layer*> iter_layers(const std::vector<psd::layer>& container);
inline std::vector<const psd::layer*> iter_layers(const psd::document& document) {
    return iter_layers(document.layers());
}

}  // namespace slim
