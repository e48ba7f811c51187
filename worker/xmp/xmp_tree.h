// The tree-based packet cleaner: parses the packet into a pugixml tree, removes the matching
// elements and serialises the root element again. The worker itself edits packets in one pass
// over their bytes (clean_xmp_packet); this form stays as the reference that the tests and the
// fuzz targets compare the one-pass editor with.
#pragma once

#include "xmp/xmp.h"

namespace slim {

// Same acceptance and removals as clean_xmp_packet. When something was removed, packet holds the
// root element serialised as UTF-8 without an XML declaration (comments, processing instructions
// and white space outside it are not written back; prefixes and namespace declarations are kept as
// they were), inside the packet's xpacket wrapper when it had one: the same header bytes, the
// white space that followed the header, and the same trailer bytes. Serialising changes bytes that
// the one-pass editor keeps: attribute layout and quotes, character references and entities that
// need no escaping, line ends, empty elements in their short form, comments and processing
// instructions inside the root, and everything outside the root but the wrapper (NULs included).
// With block > 0 and a trailer, white space before the trailer pads the packet so that its length
// stays what it was modulo block.
xmp_result clean_xmp_packet_tree(const std::uint8_t* data, std::size_t size, std::size_t block = 0);

}  // namespace slim
