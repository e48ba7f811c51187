// psd_dump <file>: prints what the codec reads from a document as JSON (header, layer tree,
// linked files), for comparison with an independent reader. Exit code 1 and a message on
// standard error when the document cannot be read.
#include "psd/document.h"

#include <cstdio>
#include <exception>
#include <string>

namespace {

// A JSON string; latin1 marks raw bytes (four-character codes), whose bytes above 0x7F are
// written as the characters U+0080..U+00FF.
std::string quoted(const std::string& text, bool latin1 = false) {
    std::string out = "\"";
    // Iterating as unsigned char keeps bytes above 0x7F positive. With a signed char they would
    // fail the 0x80 test, and would count as below 0x20 further down and be escaped as control
    // characters.
    for (unsigned char ch : text) {
        if (latin1 && ch >= 0x80) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", ch);
            out += buf;
            continue;
        }
        switch (ch) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (ch < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", ch);
                out += buf;
            } else {
                out += char(ch);
            }
        }
    }
    return out + "\"";
}

// Walks the tree depth first, keeping the order of the vector at each level; an empty vector gives
// "[]".
std::string layers_json(const std::vector<psd::layer>& layers) {
    std::string out = "[";
    for (std::size_t i = 0; i < layers.size(); ++i) {
        const psd::layer& l = layers[i];
        if (i) out += ",";
        out += "{\"kind\":" + quoted(psd::layer_kind_name(l.kind));
        out += ",\"name\":" + quoted(l.name);
        out += std::string(",\"visible\":") + (l.visible ? "true" : "false");
        out += ",\"opacity\":" + std::to_string(l.opacity);
        out += ",\"blend_mode\":" + quoted(l.blend_mode, true);
        // The key is left out, not written as an empty string, when the layer has no identifier.
        if (!l.smart_object_id.empty()) out += ",\"smart_object_id\":" + quoted(l.smart_object_id);
        // Recurses for every layer, so one without children still carries "children":[] and a
        // reader need not test for the key.
        out += ",\"children\":" + layers_json(l.children) + "}";
    }
    return out + "]";
}

}  // namespace

// A wrong argument count returns 2, which keeps it apart from the 1 of an unreadable document.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: psd_dump <file>\n");
        return 2;
    }
    try {
        auto doc = psd::document::open_file(argv[1]);
        const psd::header& h = doc->file_header();
        std::string out = "{\"width\":" + std::to_string(h.width);
        out += ",\"height\":" + std::to_string(h.height);
        out += ",\"version\":" + std::to_string(h.version);
        out += ",\"channels\":" + std::to_string(h.channels);
        out += ",\"depth\":" + std::to_string(h.depth);
        out += ",\"color_mode\":" + std::to_string(h.color_mode);
        out += std::string(",\"has_xmp\":") + (doc->has_resource(1060) ? "true" : "false");
        out += ",\"layers\":" + layers_json(doc->layers());
        out += ",\"linked_files\":[";
        const auto& linked = doc->linked_files();
        for (std::size_t i = 0; i < linked.size(); ++i) {
            const psd::linked_file& f = linked[i];
            if (i) out += ",";
            out += "{\"type\":" + quoted(f.type, true) + ",\"id\":" + quoted(f.id);
            out += ",\"file_type\":" + quoted(f.file_type, true);
            out += ",\"data_size\":" + std::to_string(f.data_size);
            out += std::string(",\"is_photoshop\":") + (f.is_photoshop ? "true" : "false") + "}";
        }
        out += "]}\n";
        // Written in one go after everything has been read: an exception while reading leaves
        // standard output empty rather than holding half an object.
        std::fwrite(out.data(), 1, out.size(), stdout);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", argv[1], e.what());
        return 1;
    }
}
