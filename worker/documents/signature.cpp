/*
 * Reduces a document to its header values and layer tree, so that its structure can be compared
 * before and after a change, and lists its layers flat. Equality covers just the fields copied
 * here.
 */
#include "documents/signature.h"

namespace slim {

// Comparing children recurses through this operator, so a layer added, removed or moved at any
// depth makes the signatures differ.
bool layer_signature::operator==(const layer_signature& o) const {
    return kind == o.kind && name == o.name && visible == o.visible && opacity == o.opacity &&
           blend_mode == o.blend_mode && children == o.children;
}

bool document_signature::operator==(const document_signature& o) const {
    return width == o.width && height == o.height && version == o.version && depth == o.depth &&
           color_mode == o.color_mode && layers == o.layers;
}

layer_signature layer_signature_of(const psd::layer& layer) {
    layer_signature s;
    s.kind = psd::layer_kind_name(layer.kind);
    s.name = layer.name;
    s.visible = layer.visible;
    s.opacity = layer.opacity;
    s.blend_mode = layer.blend_mode;
    if (layer.is_group()) {
        s.children.reserve(layer.children.size());
        for (const auto& child : layer.children) s.children.push_back(layer_signature_of(child));
    }
    return s;
}

document_signature structure_signature(const psd::document& document) {
    const psd::header& h = document.file_header();
    document_signature s;
    s.width = h.width;
    s.height = h.height;
    s.version = h.version;
    s.depth = h.depth;
    s.color_mode = h.color_mode;
    for (const auto& layer : document.layers()) s.layers.push_back(layer_signature_of(layer));
    return s;
}

// A group comes before its children: A holding B and C, followed by D, gives A, B, C, D.
static void collect(const std::vector<psd::layer>& container, std::vector<const psd::layer*>& out) {
    for (const auto& layer : container) {
        out.push_back(&layer);
        if (layer.is_group()) collect(layer.children, out);
    }
}

// The pointers refer to the layers inside container, so they hold only while it lives and its
// vectors are not resized.
std::vector<const psd::layer*> iter_layers(const std::vector<psd::layer>& container) {
    std::vector<const psd::layer*> out;
    collect(container, out);
    return out;
}

}  // namespace slim
