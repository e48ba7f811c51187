/*
 * Walks a descriptor, a tree of keyed and typed values, without building it: skip_body() passes a
 * header and its items, and skip_value() moves past one value by its type, calling back into
 * skip_body() for nested descriptors. The depth passed along bounds this recursion, and the cursor
 * stops reads past its region. find_text_item() walks the top level itself to pick out one text.
 */
#include "descriptor.h"

#include "text.h"

namespace psd {

namespace {

void check_depth(int depth) {
    if (depth > max_descriptor_depth) throw format_error("descriptor nested too deeply");
}

// A class or key id: u32 length, then that many bytes, or 4 bytes when the length is 0.
std::string read_id(cursor& c) {
    std::uint32_t n = c.u32();
    return c.read_string(n ? n : 4);
}

void skip_id(cursor& c) {
    std::uint32_t n = c.u32();
    c.skip(n ? n : 4);
}

void skip_value(cursor& c, fourcc type, int depth);

void skip_items(cursor& c, std::uint32_t count, int depth) {
    // A false count cannot run on: each item takes at least nine bytes, so the cursor soon throws
    // at its end.
    for (std::uint32_t i = 0; i < count; ++i) {
        skip_id(c);
        fourcc type = c.fourcc();
        skip_value(c, type, depth);
    }
}

void skip_body(cursor& c, int depth) {
    check_depth(depth);
    skip_unicode_string(c);
    skip_id(c);
    skip_items(c, c.u32(), depth);
}

void skip_value(cursor& c, fourcc type, int depth) {
    check_depth(depth);
    if (type == "Objc" || type == "GlbO") {
        skip_body(c, depth + 1);
    } else if (type == "VlLs" || type == "obj ") {
        std::uint32_t count = c.u32();
        // List elements carry a type but no key, unlike a descriptor's items.
        for (std::uint32_t i = 0; i < count; ++i) skip_value(c, c.fourcc(), depth + 1);
    } else if (type == "ObAr") {
        c.u32();  // number of objects in the array
        skip_body(c, depth + 1);
    } else if (type == "doub") {
        c.skip(8);
    } else if (type == "UntF") {
        c.skip(12);
    } else if (type == "UnFl") {
        c.skip(4);
        // Widened before multiplying: 0x20000000 values make 2^32 bytes, which would wrap to 0 in
        // 32 bits.
        c.skip(std::uint64_t(c.u32()) * 8);
    } else if (type == "TEXT") {
        skip_unicode_string(c);
    } else if (type == "enum") {
        skip_id(c);
        skip_id(c);
    } else if (type == "long" || type == "Idnt" || type == "indx") {
        c.skip(4);
    } else if (type == "comp") {
        c.skip(8);
    } else if (type == "bool") {
        c.skip(1);
    } else if (type == "type" || type == "GlbC" || type == "Clss") {
        skip_unicode_string(c);
        skip_id(c);
    } else if (type == "alis" || type == "tdta" || type == "Pth ") {
        c.skip(c.u32());
    } else if (type == "prop") {
        skip_unicode_string(c);
        skip_id(c);
        skip_id(c);
    } else if (type == "Enmr") {
        skip_unicode_string(c);
        skip_id(c);
        skip_id(c);
        skip_id(c);
    } else if (type == "rele") {
        skip_unicode_string(c);
        skip_id(c);
        c.skip(4);
    } else if (type == "name") {
        skip_unicode_string(c);
        skip_id(c);
        skip_unicode_string(c);
    } else {
        // Values carry no common length field, so an unknown type leaves no way to find the next
        // item.
        throw format_error("unknown descriptor value type in " + c.context());
    }
}

}  // namespace

void skip_descriptor(cursor& c, int depth) { skip_body(c, depth); }

std::optional<std::string> find_text_item(cursor& c, const std::string& key) {
    skip_unicode_string(c);
    skip_id(c);
    std::uint32_t count = c.u32();
    for (std::uint32_t i = 0; i < count; ++i) {
        std::string item_key = read_id(c);
        fourcc type = c.fourcc();
        // Returns at the first match, leaving the cursor right after the text with later items
        // unread; a matching key of another type is skipped and the search goes on.
        if (item_key == key && type == "TEXT") return read_unicode_string(c);
        skip_value(c, type, 1);
    }
    return std::nullopt;
}

}  // namespace psd
