#include "xmp/xmp.h"

#include "psd/document.h"
#include "base/messages.h"
#include "xmp/xml_rules.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>

namespace slim {

const xmp_tag xmp_remove_tags[2] = {
    {"http://ns.adobe.com/photoshop/1.0/", "DocumentAncestors"},
    {"http://ns.adobe.com/xap/1.0/mm/", "History"},
};

namespace {

using xml_rules::find_text_stop;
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

constexpr std::size_t none = std::string_view::npos;

// Character classes of the packet's markup, byte by byte: white space, the bytes a name may start
// with (letters, '_', ':' and every byte of a multi-byte UTF-8 sequence) and those it may go on
// with (also digits, '-' and '.'). The packets the worker accepts are the ones pugixml reads with
// the same classes, so that the two editors agree on what is XML.
enum : unsigned char { ct_space = 1, ct_name = 2, ct_name_start = 4 };

struct char_classes {
    unsigned char of[256] = {};
    constexpr char_classes() {
        of[' '] = of['\t'] = of['\n'] = of['\r'] = ct_space;
        for (int c = 0; c < 256; ++c) {
            const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
            if (letter || c == '_' || c == ':' || c >= 0x80) of[c] = ct_name | ct_name_start;
            else if ((c >= '0' && c <= '9') || c == '-' || c == '.') of[c] = ct_name;
        }
    }
};
constexpr char_classes classes;

bool is_space(char c) { return classes.of[static_cast<unsigned char>(c)] & ct_space; }
bool is_name(char c) { return classes.of[static_cast<unsigned char>(c)] & ct_name; }
bool is_name_start(char c) { return classes.of[static_cast<unsigned char>(c)] & ct_name_start; }

bool is_namespace_declaration(std::string_view name) { return name == "xmlns" || name.substr(0, 6) == "xmlns:"; }

// One pass over the packet's bytes: checks that it is well-formed, namespace-correct XML with a
// single root element (the rules below), and notes the byte ranges of the elements to remove.
// Nothing of the packet is copied or decoded; the state is one entry per open element and per
// namespace declaration in scope. Control characters are looked for only where the markup rules
// do not already stop at them (text, attribute values, comments, CDATA sections, instructions),
// while those bytes are in the cache: markup refuses every byte below 0x20 but white space anyway.
//
// Accepted: an optional UTF-8 byte order mark; before and after the root, white space, comments,
// processing instructions and XML declarations; inside the root, elements, text, CDATA sections,
// comments and processing instructions. Refused: control characters, document type declarations,
// references other than the five predefined entities and character references to XML characters,
// '<' in an attribute value, names with an empty or repeated prefix part, unbound prefixes,
// prefixes bound to the empty string, attributes repeated by name or by namespace and local name,
// and anything that is not markup as XML writes it.
class packet_scanner {
public:
    packet_scanner(const char* text, std::size_t size) : s_(text), n_(size) {}

    bool run();

    int removed = 0;
    xmp_entries entries;  // the items of the arrays the removed elements hold
    std::vector<std::pair<std::size_t, std::size_t>> cuts;  // [begin, end) of each removed element
    std::size_t trailer = none;  // where the packet's trailer (the last node, <?xpacket end=...?>) starts

private:
    struct attribute {
        std::string_view name, value;
    };
    struct open_element {
        std::string_view name;
        std::size_t scope_mark;
    };

    bool start_tag(std::size_t lt);
    bool attributes(std::size_t substitute, bool& self_closing);
    bool element(std::size_t lt, std::string_view name, bool self_closing);
    bool check_attributes();
    bool end_tag();
    bool instruction(std::size_t lt);
    bool markup_declaration();
    void closed(std::size_t end);
    void skip_space() {
        while (i_ < n_ && is_space(s_[i_])) ++i_;
    }

    const char* s_;
    std::size_t n_;
    std::size_t i_ = 0;
    std::vector<open_element> open_;
    namespace_scope scope_;
    std::vector<attribute> attributes_;
    std::vector<std::string_view> names_;
    std::vector<std::pair<std::string_view, std::string_view>> expanded_names_;
    int top_level_elements_ = 0;
    std::size_t removing_ = none;      // open elements outside the element being removed
    std::size_t removing_from_ = 0;    // where the element being removed starts
    bool removing_history_ = false;    // the element being removed is the edit history
};

bool packet_scanner::run() {
    if (n_ >= 3 && std::memcmp(s_, "\xEF\xBB\xBF", 3) == 0) i_ = 3;
    while (i_ < n_) {
        if (s_[i_] != '<') {
            if (!open_.empty()) {
                // Character data inside the root: one look finds where it ends and whether it
                // holds a reference or a forbidden control byte. Most hold neither and are valid
                // as they stand; the others are checked in full below.
                const std::size_t stop = i_ + find_text_stop(s_ + i_, n_ - i_);
                if (stop < n_ && s_[stop] == '<') {
                    i_ = stop;
                    continue;
                }
            }
            const void* lt = std::memchr(s_ + i_, '<', n_ - i_);
            const std::size_t end = lt ? std::size_t(static_cast<const char*>(lt) - s_) : n_;
            const std::string_view text(s_ + i_, end - i_);
            if (open_.empty() ? !is_xml_whitespace(text) : (!references_valid(text) || has_control_bytes(text))) return false;
            i_ = end;
            continue;
        }
        const std::size_t lt = i_++;
        if (i_ >= n_) return false;
        const char c = s_[i_];
        bool ok;
        if (is_name_start(c)) ok = start_tag(lt);
        else if (c == '/') ok = end_tag();
        else if (c == '?') ok = instruction(lt);
        else if (c == '!') ok = markup_declaration();
        else ok = false;
        if (!ok) return false;
    }
    return open_.empty() && top_level_elements_ == 1;
}

// At the name after '<'.
bool packet_scanner::start_tag(std::size_t lt) {
    const std::size_t name_at = i_;
    while (i_ < n_ && is_name(s_[i_])) ++i_;
    const std::string_view name(s_ + name_at, i_ - name_at);
    attributes_.clear();
    if (i_ >= n_) return false;
    const char c = s_[i_];
    bool self_closing = false;
    if (c == '>') {
        ++i_;
    } else if (c == '/') {
        if (i_ + 1 >= n_ || s_[i_ + 1] != '>') return false;
        i_ += 2;
        self_closing = true;
    } else if (is_space(c)) {
        if (!attributes(none, self_closing)) return false;
    } else {
        return false;
    }
    return element(lt, name, self_closing);
}

// The attributes of a start tag up to and including its '>' or "/>". An XML declaration's
// attributes are read the same way, with the '?' of its first "?>" (at substitute) standing for
// the '/' of "/>", as pugixml reads them.
bool packet_scanner::attributes(std::size_t substitute, bool& self_closing) {
    const auto at = [&](std::size_t k) { return k == substitute ? '/' : s_[k]; };
    for (;;) {
        while (i_ < n_ && is_space(at(i_))) ++i_;
        if (i_ >= n_) return false;
        const char c = at(i_);
        if (is_name_start(c)) {
            const std::size_t name_at = i_;
            while (i_ < n_ && is_name(at(i_))) ++i_;
            const std::string_view name(s_ + name_at, i_ - name_at);
            while (i_ < n_ && is_space(at(i_))) ++i_;
            if (i_ >= n_ || at(i_) != '=') return false;
            ++i_;
            while (i_ < n_ && is_space(at(i_))) ++i_;
            if (i_ >= n_) return false;
            const char quote = at(i_);
            if (quote != '"' && quote != '\'') return false;
            ++i_;
            const void* close = std::memchr(s_ + i_, quote, n_ - i_);
            if (!close) return false;
            const std::size_t value_end = std::size_t(static_cast<const char*>(close) - s_);
            if (has_control_bytes(s_ + i_, value_end - i_)) return false;
            attributes_.push_back({name, std::string_view(s_ + i_, value_end - i_)});
            i_ = value_end + 1;
            if (i_ < n_ && is_name_start(at(i_))) return false;
        } else if (c == '/') {
            if (i_ + 1 >= n_ || at(i_ + 1) != '>') return false;
            i_ += 2;
            self_closing = true;
            return true;
        } else if (c == '>') {
            ++i_;
            self_closing = false;
            return true;
        } else {
            return false;
        }
    }
}

bool packet_scanner::element(std::size_t lt, std::string_view name, bool self_closing) {
    const bool root = open_.empty();
    if (root && ++top_level_elements_ > 1) return false;
    const std::size_t mark = scope_.mark();
    for (const attribute& a : attributes_) {
        if (a.name == "xmlns") {
            scope_.bind(std::string_view(), a.value);
        } else if (a.name.substr(0, 6) == "xmlns:") {
            if (a.value.empty() || a.name.size() == 6) return false;
            scope_.bind(a.name.substr(6), a.value);
        }
    }
    const qualified_name parts = split_name(name);
    if (!parts.valid) return false;
    const std::string_view* uri = scope_.resolve(parts.prefix);
    if (!uri) return false;
    if (!attributes_.empty() && !check_attributes()) return false;

    // The root is never removed, nor is anything looked at inside an element being removed.
    if (!root && removing_ == none && is_removed_tag(*uri, parts.local)) {
        ++removed;
        removing_ = open_.size();
        removing_from_ = lt;
        removing_history_ = parts.local == xmp_remove_tags[1].local_name;
    } else if (removing_ != none && open_.size() == removing_ + 2 && parts.local == "li") {
        // An item of the array the property holds: an ancestor's identifier, a history event.
        ++(removing_history_ ? entries.history_entries : entries.ancestors);
    }
    if (self_closing) {
        scope_.restore(mark);
        closed(i_);
    } else {
        open_.push_back({name, mark});
    }
    return true;
}

bool packet_scanner::check_attributes() {
    names_.clear();
    expanded_names_.clear();
    for (const attribute& a : attributes_) {
        names_.push_back(a.name);
        if (!is_namespace_declaration(a.name)) {
            const qualified_name parts = split_name(a.name);
            if (!parts.valid) return false;
            const std::string_view* uri = parts.prefix.empty() ? &no_namespace : scope_.resolve(parts.prefix);
            if (!uri) return false;
            expanded_names_.emplace_back(*uri, parts.local);
        }
        if (a.value.find('<') != std::string_view::npos || !references_valid(a.value)) return false;
    }
    return !has_duplicate(names_) && !has_duplicate(expanded_names_);
}

// An element has ended at end (just after its '>').
void packet_scanner::closed(std::size_t end) {
    if (removing_ == open_.size()) {
        cuts.emplace_back(removing_from_, end);
        removing_ = none;
    }
    if (open_.empty()) trailer = none;  // the root: a trailer, if any, comes after it
}

// At the '/' of an end tag.
bool packet_scanner::end_tag() {
    ++i_;
    if (open_.empty()) return false;
    const std::size_t name_at = i_;
    while (i_ < n_ && is_name(s_[i_])) ++i_;
    if (std::string_view(s_ + name_at, i_ - name_at) != open_.back().name) return false;
    skip_space();
    if (i_ >= n_ || s_[i_] != '>') return false;
    ++i_;
    scope_.restore(open_.back().scope_mark);
    open_.pop_back();
    closed(i_);
    return true;
}

// At the '?' of a processing instruction or an XML declaration.
bool packet_scanner::instruction(std::size_t lt) {
    ++i_;
    if (i_ >= n_ || !is_name_start(s_[i_])) return false;
    const std::size_t target_at = i_;
    while (i_ < n_ && is_name(s_[i_])) ++i_;
    if (i_ >= n_) return false;
    const std::string_view target(s_ + target_at, i_ - target_at);
    const bool declaration =
        target.size() == 3 && (target[0] | ' ') == 'x' && (target[1] | ' ') == 'm' && (target[2] | ' ') == 'l';
    if (declaration && !open_.empty()) return false;
    const char c = s_[i_++];
    std::string_view value;
    if (c == '?') {
        if (i_ >= n_ || s_[i_] != '>') return false;
        ++i_;
    } else if (is_space(c)) {
        skip_space();
        const std::size_t value_at = i_;
        std::size_t close = value_at;
        for (;;) {
            const void* q = std::memchr(s_ + close, '?', n_ - close);
            if (!q) return false;
            close = std::size_t(static_cast<const char*>(q) - s_);
            if (close + 1 < n_ && s_[close + 1] == '>') break;
            ++close;
        }
        if (declaration) {
            // A declaration that its own '>' would leave open is not read as one.
            bool self_closing = false;
            if (!attributes(close, self_closing) || !self_closing) return false;
        } else {
            value = std::string_view(s_ + value_at, close - value_at);
            if (has_control_bytes(value)) return false;
            i_ = close + 2;
        }
    } else {
        return false;
    }
    if (open_.empty())
        trailer = (!declaration && target == "xpacket" && value.substr(0, 4) == "end=") ? lt : none;
    return true;
}

// At the '!' of a comment or a CDATA section; anything else ("<!DOCTYPE" among it) is refused.
bool packet_scanner::markup_declaration() {
    const std::string_view rest(s_ + i_, n_ - i_);
    if (rest.substr(0, 3) == "!--") {
        const std::size_t end = rest.find("-->", 3);
        if (end == std::string_view::npos || has_control_bytes(rest.substr(3, end - 3))) return false;
        i_ += end + 3;
        if (open_.empty()) trailer = none;
        return true;
    }
    if (rest.substr(0, 8) == "![CDATA[") {
        if (open_.empty()) return false;
        const std::size_t end = rest.find("]]>", 8);
        if (end == std::string_view::npos || has_control_bytes(rest.substr(8, end - 8))) return false;
        i_ += end + 3;
        return true;
    }
    return false;
}

// White space of exactly n bytes, in lines of 100 as the XMP packet padding convention suggests.
void append_padding(std::vector<std::uint8_t>& out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) out.push_back(i % 100 == 99 ? '\n' : ' ');
}

}  // namespace

xmp_result clean_xmp_packet(const std::uint8_t* data, std::size_t size, std::size_t block) {
    xmp_result result;
    if (!data) return result;
    std::size_t length = size;
    // Some writers pad the resource with NUL bytes after the packet.
    while (length > 0 && data[length - 1] == 0) --length;
    if (length == 0) return result;

    packet_scanner scanner(reinterpret_cast<const char*>(data), length);
    if (!scanner.run()) {
        result.parsed = false;
        return result;
    }
    result.removed = scanner.removed;
    result.entries = scanner.entries;
    if (result.removed == 0) return result;

    // The source bytes without the removed elements (the NULs after the packet included), with
    // white space before the trailer for the bytes cut, modulo block.
    std::size_t cut = 0;
    for (const auto& [begin, end] : scanner.cuts) cut += end - begin;
    const std::size_t padding = (block > 0 && scanner.trailer != none) ? cut % block : 0;
    std::vector<std::uint8_t>& out = result.packet;
    out.reserve(size - cut + padding);
    std::size_t from = 0;
    for (const auto& [begin, end] : scanner.cuts) {
        out.insert(out.end(), data + from, data + begin);
        from = end;
    }
    if (padding > 0) {
        out.insert(out.end(), data + from, data + scanner.trailer);
        append_padding(out, padding);
        from = scanner.trailer;
    }
    out.insert(out.end(), data + from, data + size);
    return result;
}

int clean_xmp(psd::document& doc, const report_fn& report, std::size_t block, xmp_entries* entries) {
    // Read in place: the packet may be several megabytes, of which the edit keeps little.
    const std::optional<psd::byte_view> data = doc.resource_view(xmp_resource_id);
    if (!data || data->size == 0) return 0;

    xmp_result result = clean_xmp_packet(data->data, data->size, block);
    if (!result.parsed) {
        log_line(report, text_of(message::xmp_kept));
        return 0;
    }
    if (entries) {
        entries->ancestors += result.entries.ancestors;
        entries->history_entries += result.entries.history_entries;
    }
    if (result.removed > 0) doc.set_resource_data(xmp_resource_id, std::move(result.packet));
    return result.removed;
}

}  // namespace slim
