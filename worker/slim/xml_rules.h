// The XML rules both packet editors apply in the same way: which references text may hold, how a
// qualified name splits, and which elements are the two removed properties. The one-pass editor
// (slim/xmp.h) and the tree-based one it is checked against (slim/xmp_tree.h) must agree on them.
#pragma once

#include <string_view>

namespace slim::xml_rules {

inline constexpr std::string_view xml_namespace = "http://www.w3.org/XML/1998/namespace";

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

// Whether an element of this namespace URI and local name is one of the removed properties.
bool is_removed_tag(std::string_view uri, std::string_view local);

}  // namespace slim::xml_rules
