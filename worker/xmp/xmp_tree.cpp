#include "xmp/xmp_tree.h"

#include "xmp/xml_rules.h"

#include <pugixml.hpp>

#include <cstring>
#include <iterator>
#include <optional>
#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

namespace slim {

namespace {

using xml_rules::has_control_bytes;
using xml_rules::has_duplicate;
using xml_rules::is_removed_tag;
using xml_rules::is_xml_whitespace;
using xml_rules::namespace_scope;
using xml_rules::no_namespace;
using xml_rules::qualified_name;
using xml_rules::references_valid;
using xml_rules::split_name;
using xml_rules::xml_namespace;

// Adds the xmlns declarations of this element to the scope. Returns false for a declaration that
// XML namespaces forbid (binding a prefix to the empty string).
bool declare(namespace_scope& scope, const pugi::xml_node& element) {
    for (const pugi::xml_attribute& attribute : element.attributes()) {
        const std::string_view name = attribute.name();
        if (name == "xmlns") {
            scope.bind(std::string_view(), attribute.value());
        } else if (name.substr(0, 6) == "xmlns:") {
            const std::string_view value = attribute.value();
            if (value.empty() || name.size() == 6) return false;
            scope.bind(name.substr(6), value);
        }
    }
    return true;
}

// Where the packet wrapper lies in the source bytes: the header processing instruction
// (`<?xpacket begin=...?>`) before the root element, the trailer (`<?xpacket end=...?>`) after it,
// each as [begin, end) offsets, and the white space between the header and the root.
struct wrapper_ranges {
    std::size_t header_begin = 0, header_end = 0;    // empty: no header
    std::size_t gap_end = 0;                         // white space [header_end, gap_end)
    std::size_t trailer_begin = 0, trailer_end = 0;  // empty: no trailer
};

// The [begin, end) bytes of a processing instruction node of the raw parse, or an empty range.
std::pair<std::size_t, std::size_t> pi_range(const pugi::xml_node& pi, const char* text, std::size_t size) {
    const std::ptrdiff_t name_at = pi.offset_debug();
    if (name_at < 2) return {0, 0};
    const std::string_view all(text, size);
    const std::size_t begin = std::size_t(name_at) - 2;
    if (all.compare(begin, 2, "<?") != 0) return {0, 0};
    const std::size_t close = all.find("?>", begin + 2);
    if (close == std::string_view::npos) return {0, 0};
    return {begin, close + 2};
}

bool is_xpacket(const pugi::xml_node& node, std::string_view attribute) {
    return node.type() == pugi::node_pi && std::string_view(node.name()) == "xpacket" &&
           std::string_view(node.value()).substr(0, attribute.size()) == attribute;
}

// The wrapper of a packet that well_formed accepted: a header is the first top-level node (white
// space aside), a trailer the last one.
wrapper_ranges find_wrapper(const pugi::xml_document& raw, const char* text, std::size_t size) {
    wrapper_ranges w;
    std::vector<pugi::xml_node> nodes;
    for (const pugi::xml_node& node : raw.children())
        if (!(node.type() == pugi::node_pcdata && is_xml_whitespace(node.value()))) nodes.push_back(node);
    if (nodes.size() < 2) return w;
    const std::string_view all(text, size);
    if (is_xpacket(nodes.front(), "begin=")) {
        const auto [begin, end] = pi_range(nodes.front(), text, size);
        if (end > begin && all.compare(begin, 16, "<?xpacket begin=") == 0) {
            w.header_begin = begin;
            w.header_end = end;
            const std::size_t root_at = all.find_first_not_of(" \t\r\n", end);
            w.gap_end = (root_at != std::string_view::npos && nodes[1].type() == pugi::node_element) ? root_at : end;
        }
    }
    if (is_xpacket(nodes.back(), "end=")) {
        const auto [begin, end] = pi_range(nodes.back(), text, size);
        if (end > begin) {
            w.trailer_begin = begin;
            w.trailer_end = end;
        }
    }
    return w;
}

// pugixml is a forgiving parser: it accepts undefined entity references, stray '&', several
// top-level elements, text after the root and unbound prefixes, and it stops at an embedded
// NUL. A packet in any of those states is not XML, and rewriting it could change or lose data, so
// it is checked here, on a raw parse of the same bytes, before anything is edited.
bool well_formed(const char* text, std::size_t size, wrapper_ranges& wrapper) {
    if (has_control_bytes(text, size)) return false;

    pugi::xml_document raw;
    const unsigned options = pugi::parse_fragment | pugi::parse_doctype | pugi::parse_pi | pugi::parse_comments |
                             pugi::parse_declaration | pugi::parse_cdata;
    if (!raw.load_buffer(text, size, options, pugi::encoding_utf8)) return false;

    int top_level_elements = 0;
    for (const pugi::xml_node& node : raw.children()) {
        switch (node.type()) {
            case pugi::node_element:
                ++top_level_elements;
                break;
            case pugi::node_pcdata:
                if (!is_xml_whitespace(node.value())) return false;
                break;
            case pugi::node_pi:
            case pugi::node_comment:
            case pugi::node_declaration:
                break;
            default:
                return false;  // document type declarations, CDATA outside the root
        }
    }
    if (top_level_elements != 1) return false;
    wrapper = find_wrapper(raw, text, size);

    // Every node below the root, in document order, without recursion (a hostile packet may nest
    // deeply). Each element's namespace declarations stay in scope until its subtree is left.
    namespace_scope scope;
    std::vector<std::size_t> marks;  // one per open element
    std::vector<std::string_view> names;
    std::vector<std::pair<std::string_view, std::string_view>> expanded_names;
    const pugi::xml_node root = raw.document_element();
    pugi::xml_node node = root;
    for (;;) {
        const bool element = node.type() == pugi::node_element;
        if (element) {
            marks.push_back(scope.mark());
            if (!declare(scope, node)) return false;
            const qualified_name name = split_name(node.name());
            if (!name.valid || !scope.resolve(name.prefix)) return false;
            // pugixml keeps repeated attributes; XML forbids them, and so do namespaces for two
            // names that resolve alike (a:x and b:x with a and b bound to one URI).
            // The vectors are reused across elements: most elements have a few attributes, and a
            // set per element cost more in allocation than the rest of the check.
            names.clear();
            expanded_names.clear();
            for (const pugi::xml_attribute& attribute : node.attributes()) {
                const std::string_view attribute_name = attribute.name();
                names.push_back(attribute_name);
                if (attribute_name != "xmlns" && attribute_name.substr(0, 6) != "xmlns:") {
                    const qualified_name parts = split_name(attribute_name);
                    if (!parts.valid) return false;
                    const std::string_view* uri = parts.prefix.empty() ? &no_namespace : scope.resolve(parts.prefix);
                    if (!uri) return false;
                    expanded_names.emplace_back(*uri, parts.local);
                }
                const std::string_view value = attribute.value();
                if (value.find('<') != std::string_view::npos || !references_valid(value)) return false;
            }
            if (has_duplicate(names) || has_duplicate(expanded_names)) return false;
        } else if (node.type() == pugi::node_pcdata) {
            if (!references_valid(node.value())) return false;
        } else if (node.type() == pugi::node_doctype) {
            return false;
        }

        if (element && node.first_child()) {
            node = node.first_child();
            continue;
        }
        if (element) {
            scope.restore(marks.back());
            marks.pop_back();
        }
        // Close finished elements until one has a next sibling.
        while (node != root && !node.next_sibling()) {
            node = node.parent();
            scope.restore(marks.back());
            marks.pop_back();
        }
        if (node == root) return true;
        node = node.next_sibling();
    }
}

// Whether this child element is one of the removed properties, with its own declarations in
// scope (a property may declare the namespace it uses itself).
bool matches(namespace_scope& scope, const pugi::xml_node& child) {
    const std::size_t mark = scope.mark();
    declare(scope, child);
    const qualified_name name = split_name(child.name());
    const std::string_view* uri = scope.resolve(name.prefix);
    const bool result = uri && is_removed_tag(*uri, name.local);
    scope.restore(mark);
    return result;
}

// Removes the matching children of one element; returns how many were removed.
int remove_matching_children(namespace_scope& scope, pugi::xml_node& element) {
    int removed = 0;
    pugi::xml_node child = element.first_child();
    while (child) {
        pugi::xml_node next = child.next_sibling();
        if (child.type() == pugi::node_element && matches(scope, child)) {
            element.remove_child(child);
            ++removed;
        }
        child = next;
    }
    return removed;
}

pugi::xml_node next_element_sibling(pugi::xml_node node) {
    for (node = node.next_sibling(); node; node = node.next_sibling()) {
        if (node.type() == pugi::node_element) return node;
    }
    return {};
}

pugi::xml_node first_element_child(const pugi::xml_node& node) {
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
        if (child.type() == pugi::node_element) return child;
    }
    return {};
}

// Walks the elements in document order from the root. Each element first loses its matching
// children, then its remaining children are visited, so nothing inside a removed element is seen.
int remove_tags(pugi::xml_node root) {
    struct frame {
        pugi::xml_node element;
        pugi::xml_node next_child;
        std::size_t mark;
    };
    namespace_scope scope;
    std::vector<frame> stack;
    int removed = 0;

    auto enter = [&](pugi::xml_node element) {
        const std::size_t mark = scope.mark();
        declare(scope, element);
        removed += remove_matching_children(scope, element);
        stack.push_back({element, first_element_child(element), mark});
    };

    enter(root);
    while (!stack.empty()) {
        frame& top = stack.back();
        if (!top.next_child) {
            scope.restore(top.mark);
            stack.pop_back();
            continue;
        }
        const pugi::xml_node child = top.next_child;
        top.next_child = next_element_sibling(child);
        enter(child);
    }
    return removed;
}

// Collects the serialised packet. pugixml writes a carriage return in text as it is, and every
// XML reader turns a raw one into a line feed; a text that held one (from "&#xD;"
// or "&#13;") must keep it, so it goes out as a character reference.
// Parsed text holds a carriage return only where the packet had such a reference (line ends are
// normalised while parsing), and attribute values are already escaped by pugixml.
class vector_writer : public pugi::xml_writer {
public:
    explicit vector_writer(std::vector<std::uint8_t>& out) : out_(out) {}
    void write(const void* data, std::size_t size) override {
        static constexpr std::uint8_t carriage_return[] = {'&', '#', 'x', 'D', ';'};
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        const auto* end = bytes + size;
        while (bytes < end) {
            const auto* cr = static_cast<const std::uint8_t*>(std::memchr(bytes, '\r', end - bytes));
            const auto* stop = cr ? cr : end;
            out_.insert(out_.end(), bytes, stop);
            if (!cr) break;
            out_.insert(out_.end(), std::begin(carriage_return), std::end(carriage_return));
            bytes = cr + 1;
        }
    }

private:
    std::vector<std::uint8_t>& out_;
};

// White space of exactly n bytes, in lines of 100 as the XMP packet padding convention suggests.
void append_padding(std::vector<std::uint8_t>& out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) out.push_back(i % 100 == 99 ? '\n' : ' ');
}

}  // namespace

xmp_result clean_xmp_packet_tree(const std::uint8_t* data, std::size_t size, std::size_t block) {
    xmp_result result;
    if (!data) return result;
    const std::size_t original_size = size;
    // Some writers pad the resource with NUL bytes after the packet.
    while (size > 0 && data[size - 1] == 0) --size;
    if (size == 0) return result;

    const char* text = reinterpret_cast<const char*>(data);
    wrapper_ranges wrapper;
    if (!well_formed(text, size, wrapper)) {
        result.parsed = false;
        return result;
    }

    pugi::xml_document doc;
    const unsigned options = pugi::parse_default | pugi::parse_ws_pcdata;
    if (!doc.load_buffer(text, size, options, pugi::encoding_utf8) || !doc.document_element()) {
        result.parsed = false;
        return result;
    }

    result.removed = remove_tags(doc.document_element());
    if (result.removed > 0) {
        std::vector<std::uint8_t>& out = result.packet;
        out.reserve(original_size);
        out.insert(out.end(), data + wrapper.header_begin, data + wrapper.gap_end);
        vector_writer writer(out);
        doc.document_element().print(writer, "", pugi::format_raw, pugi::encoding_utf8);
        if (wrapper.trailer_end > wrapper.trailer_begin) {
            const std::size_t trailer = wrapper.trailer_end - wrapper.trailer_begin;
            if (block > 0) {
                const std::size_t unpadded = (out.size() + trailer) % block;
                append_padding(out, (original_size % block + block - unpadded) % block);
            }
            out.insert(out.end(), data + wrapper.trailer_begin, data + wrapper.trailer_end);
        }
    }
    return result;
}

}  // namespace slim
