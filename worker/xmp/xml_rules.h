// The XML rules both packet editors apply in the same way: which references text may hold, how a
// qualified name splits, and which elements are the two removed properties. The one-pass editor
// (slim/xmp.h) and the tree-based one it is checked against (slim/xmp_tree.h) must agree on them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string_view>
#include <utility>
#include <vector>

namespace slim::xml_rules {

inline constexpr std::string_view xml_namespace = "http://www.w3.org/XML/1998/namespace";
// The namespace of an unprefixed attribute: none.
inline constexpr std::string_view no_namespace;

// A character XML allows in a document.
bool is_xml_char(unsigned long c);

// Only XML white space (space, tab, line feed, carriage return), or nothing.
bool is_xml_whitespace(std::string_view text);

// Text as it stands in the file (entities not decoded): every '&' must start one of the five
// predefined entities or a character reference to a legal character. Anything else would need a
// DTD, which a packet must not rely on.
bool references_valid(std::string_view text);

struct qualified_name {
    std::string_view prefix;
    std::string_view local;
    bool valid = true;  // false: an empty part, or a second ':'
};

qualified_name split_name(std::string_view name);

// Whether the text holds a control character XML forbids (NUL included).
bool has_control_bytes(const char* text, std::size_t size);
inline bool has_control_bytes(std::string_view text) { return has_control_bytes(text.data(), text.size()); }
// Where character data stops being plainly valid: the first '<', '&' or control character XML
// forbids in [0, size), or size when there is none.
std::size_t find_text_stop(const char* text, std::size_t size);

// Whether two entries are equal; sorts the entries.
template <typename T>
bool has_duplicate(std::vector<T>& entries) {
    if (entries.size() < 2) return false;
    if (entries.size() == 2) return entries[0] == entries[1];
    std::sort(entries.begin(), entries.end());
    return std::adjacent_find(entries.begin(), entries.end()) != entries.end();
}

// Namespace bindings in scope: a stack of (prefix, uri) pairs, searched from the innermost
// declaration outwards. The empty prefix stands for the default namespace.
class namespace_scope {
public:
    std::size_t mark() const { return bindings_.size(); }
    void restore(std::size_t mark) { bindings_.resize(mark); }
    void bind(std::string_view prefix, std::string_view uri) { bindings_.emplace_back(prefix, uri); }

    // The URI bound to a prefix, or nullptr when the prefix is unbound. An unprefixed element
    // with no default namespace in scope resolves to the empty URI.
    const std::string_view* resolve(std::string_view prefix) const {
        for (auto it = bindings_.rbegin(); it != bindings_.rend(); ++it) {
            if (it->first == prefix) return &it->second;
        }
        if (prefix == "xml") return &xml_namespace;
        if (prefix.empty()) return &no_namespace;
        return nullptr;
    }

private:
    std::vector<std::pair<std::string_view, std::string_view>> bindings_;
};

// Whether an element of this namespace URI and local name is one of the removed properties.
bool is_removed_tag(std::string_view uri, std::string_view local);

}  // namespace slim::xml_rules
