// XMP cleaning on arbitrary bytes. clean_xmp_packet (the one-pass editor) must never crash; it must
// accept, count and remove exactly what the tree-based reference does, and write the same tree;
// what it writes back must be a packet both accept, holding exactly the original tree without the
// removed properties, and none of them, and it must be the source with whole byte ranges cut out.
// The checks use an independent walk that resolves namespaces by looking up the xmlns attributes
// of the ancestors: over every input the cleaner accepted (so that a property it failed to find,
// with nothing removed, is caught as well) and over what it wrote.
#include "xmp/xmp.h"
#include "xmp/xmp_tree.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "fuzz_xmp: %s\n", what);
    std::abort();
}

constexpr unsigned parse_options = pugi::parse_default | pugi::parse_ws_pcdata;

std::string namespace_of(const pugi::xml_node& element) {
    const std::string name = element.name();
    const std::size_t colon = name.find(':');
    const std::string attribute =
        colon == std::string::npos ? "xmlns" : "xmlns:" + name.substr(0, colon);
    for (pugi::xml_node node = element; node; node = node.parent()) {
        const pugi::xml_attribute declaration = node.attribute(attribute.c_str());
        if (declaration) return declaration.value();
    }
    return std::string();
}

bool removed_property(const pugi::xml_node& element) {
    const std::string name = element.name();
    const std::size_t colon = name.find(':');
    const std::string local = colon == std::string::npos ? name : name.substr(colon + 1);
    const std::string uri = namespace_of(element);
    for (const slim::xmp_tag& tag : slim::xmp_remove_tags) {
        if (uri == tag.namespace_uri && local == tag.local_name) return true;
    }
    return false;
}

// White space between elements is told by its spaces and tabs, not by its line breaks: the
// editor cuts out exactly the bytes of each removed element, and where the white space before
// one ends with a carriage return and the white space after it starts with a line feed, the two
// meet as one line end, which XML reads as a single line break. No text but white space can
// meet that way, and the bytes are checked apart (the output is the source with ranges cut).
void line_breaks_in_white_space(std::string& out, std::size_t text) {
    if (out.find_first_not_of(" \t\r\n", text) != std::string::npos) return;
    out.erase(std::remove(out.begin() + std::ptrdiff_t(text), out.end(), '\n'), out.end());
}

// The tree below an element as text: elements with their attributes, text (adjacent text nodes
// merged, as they are after removing what stood between them), CDATA. With skip_removed, the
// removed properties and everything inside them are left out and counted.
// Returns false when the tree is nested too deeply for this recursive walk.
bool describe(const pugi::xml_node& element, bool skip_removed, std::string& out, int& removed,
              int depth = 0) {
    if (depth > 1000) return false;
    out += "<" + std::string(element.name());
    for (const pugi::xml_attribute& a : element.attributes())
        out += " " + std::string(a.name()) + "=" + std::to_string(std::strlen(a.value())) + ":" +
               a.value();
    out += ">";
    bool in_text = false;
    std::size_t text_at = 0;  // where the text being read starts in out
    for (const pugi::xml_node& child : element.children()) {
        if (child.type() == pugi::node_element && skip_removed && removed_property(child)) {
            ++removed;
            continue;
        }
        if (child.type() == pugi::node_pcdata) {
            if (!in_text) {
                out += "T:";
                text_at = out.size();
            }
            out += child.value();
            in_text = true;
            continue;
        }
        if (in_text) {
            line_breaks_in_white_space(out, text_at);
            out += ";";
        }
        in_text = false;
        if (child.type() == pugi::node_element) {
            if (!describe(child, skip_removed, out, removed, depth + 1)) return false;
        } else if (child.type() == pugi::node_cdata) {
            out += "C" + std::to_string(std::strlen(child.value())) + ":" + child.value();
        }
    }
    if (in_text) {
        line_breaks_in_white_space(out, text_at);
        out += ";";
    }
    out += "</>";
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const slim::xmp_result result = slim::clean_xmp_packet(data, size);
    const slim::xmp_result tree = slim::clean_xmp_packet_tree(data, size);
    if (result.parsed != tree.parsed) fail("the editors disagree on whether the packet is XML");
    if (result.removed != tree.removed) fail("the editors remove different numbers of elements");

    if (result.removed < 0) fail("negative removal count");
    if (!result.parsed && result.removed != 0) fail("a packet that did not parse was edited");
    if (!result.parsed) return 0;

    // The independent walk over the input finds as many properties to remove as the cleaner.
    std::size_t length = size;
    while (length > 0 && data[length - 1] == 0) --length;
    pugi::xml_document input;
    std::string expected;
    int expected_removed = 0;
    if (length > 0) {
        if (!input.load_buffer(data, length, parse_options, pugi::encoding_utf8))
            fail("an accepted packet does not parse");
        if (!describe(input.document_element(), true, expected, expected_removed)) return 0;
    }
    if (expected_removed != result.removed) fail("the removal count differs from the packet's matches");

    if (result.removed == 0) {
        if (!result.packet.empty()) fail("a packet without removals came back rewritten");
        return 0;
    }
    if (result.packet.empty()) fail("a packet with removals came back empty");

    // The output is the source with byte ranges cut out: a subsequence that keeps the NULs.
    {
        std::size_t at = 0;
        for (const std::uint8_t byte : result.packet) {
            while (at < size && data[at] != byte) ++at;
            if (at == size) fail("the output is not the source with ranges cut out");
            ++at;
        }
        if (size - length > 0 && result.packet.size() < size - length)
            fail("the NULs after the packet were not kept");
    }

    // Padding for a block size changes nothing but white space right before the trailer, and
    // keeps the packet's length modulo the block when there is a trailer to pad before.
    const std::size_t block = std::size_t(512) << (data[0] % 4);
    const slim::xmp_result padded = slim::clean_xmp_packet(data, size, block);
    if (padded.removed != result.removed) fail("padding changed the removal count");
    const std::string plain(result.packet.begin(), result.packet.end());
    const std::string with(padded.packet.begin(), padded.packet.end());
    if (with != plain) {
        std::size_t at = 0;
        while (at < plain.size() && at < with.size() && plain[at] == with[at]) ++at;
        const std::size_t added = with.size() > plain.size() ? with.size() - plain.size() : 0;
        if (added == 0 || with.compare(at + added, std::string::npos, plain, at) != 0 ||
            plain.compare(at, 9, "<?xpacket") != 0)
            fail("padding changed more than the white space before the trailer");
        if (with.find_first_not_of(" \n", at) < at + added) fail("padding is not white space");
        if (with.size() % block != size % block) fail("padding missed the block");
    }

    // The rewritten packet is stored in the document; the next run reads it again.
    // Checked in the same streaming style, and by the reference.
    const slim::xmp_result again = slim::clean_xmp_packet(result.packet.data(), result.packet.size());
    if (!again.parsed) fail("the rewritten packet is not accepted as XML");
    if (again.removed != 0) fail("the rewritten packet still holds a removed property");
    const slim::xmp_result again_tree = slim::clean_xmp_packet_tree(result.packet.data(), result.packet.size());
    if (!again_tree.parsed || again_tree.removed != 0) fail("the reference refuses the rewritten packet");

    // Nothing but the removed properties may be gone or changed, and none of them is left.
    // The reference's output is read the same way: the two editors wrote the same tree.
    for (const std::vector<std::uint8_t>* packet : {&result.packet, &tree.packet}) {
        std::size_t written_length = packet->size();
        while (written_length > 0 && (*packet)[written_length - 1] == 0) --written_length;
        pugi::xml_document output;
        if (!output.load_buffer(packet->data(), written_length, parse_options, pugi::encoding_utf8))
            fail("the rewritten packet does not parse");
        std::string written, unused;
        int not_counted = 0, left = 0;
        if (!describe(output.document_element(), false, written, not_counted) ||
            !describe(output.document_element(), true, unused, left))
            return 0;
        if (left != 0) fail("the rewritten packet still holds a removed property");
        if (expected != written) {
            std::fprintf(stderr, "expected: %s\nwritten:  %s\n", expected.c_str(), written.c_str());
            fail(packet == &tree.packet ? "the reference changed more than the removed properties"
                                        : "the rewritten packet changed more than the removed properties");
        }
    }
    return 0;
}
