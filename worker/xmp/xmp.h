// Removal of the two XMP properties that make Photoshop documents grow over time:
// photoshop:DocumentAncestors and xmpMM:History.
//
// Both are matched by namespace URI and local name, never by the prefix a file happens to use.
// Anything that is not well-formed, namespace-correct XML is left exactly as it is.
#pragma once

#include "base/report.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace psd {
class document;
}

namespace slim {

// Image resource that holds the document's XMP packet.
constexpr std::uint16_t xmp_resource_id = 1060;
// From this size on, a packet is worth reading ahead of its turn (see the Photoshop rewrite).
constexpr std::uint64_t large_packet_bytes = 1 << 20;

struct xmp_tag {
    const char* namespace_uri;
    const char* local_name;
};

// The elements removed from a packet.
extern const xmp_tag xmp_remove_tags[2];

// What the removed properties held: the identifiers of ancestor documents and the events of the
// edit history (the items of the arrays they hold).
struct xmp_entries {
    int ancestors = 0;
    int history_entries = 0;
};

struct xmp_result {
    int removed = 0;                   // elements removed (a match inside a removed element is not counted)
    bool parsed = true;                // false: the packet is not well-formed XML and was left alone
    std::vector<std::uint8_t> packet;  // the rewritten packet; filled only when removed > 0
    xmp_entries entries;               // what the removed elements held
};

// Cleans one packet in memory, in one pass over its bytes. Trailing NUL bytes are ignored while
// reading; empty input (or NULs only) gives removed == 0 and parsed == true. When something was
// removed, packet holds the source bytes with the byte range of each removed element (from its
// '<' to the '>' that ends it) cut out, and nothing else changed: the wrapper, comments,
// processing instructions, white space, references and the NULs after the packet stay as they
// were. The packet is accepted and edited exactly when the tree-based form (slim/xmp_tree.h)
// accepts and edits it, and both remove the same elements.
//
// With block > 0 and a trailer, white space right before the trailer pads the packet so that its
// length stays what it was (size, NULs included) modulo block: the bytes after the packet keep
// their offset modulo block, so that a writer can share whole blocks of them with the source file.
xmp_result clean_xmp_packet(const std::uint8_t* data, std::size_t size, std::size_t block = 0);

// Cleans the XMP resource of one document and returns the number of elements removed. The
// resource is replaced only when something was removed (padded as above for block > 0). A
// packet that cannot be parsed is logged and kept. The entries the removed elements held are
// added to *entries when given.
int clean_xmp(psd::document& doc, const report_fn& report, std::size_t block = 0, xmp_entries* entries = nullptr);

}  // namespace slim
