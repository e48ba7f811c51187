/*
 * Walks a PNG held in memory chunk by chunk, replaces the packet in its single XMP chunk with a
 * cleaned one, and checks the result against the original. read_layout records where each chunk
 * lies and which one holds the XMP; slim uses that to splice a new length, body and CRC between
 * untouched ranges of the input. verify runs the same parser over both files and walks the two
 * chunk lists in step. Layouts hold offsets rather than pointers, so each is meaningful only with
 * the buffer it was read from. Faults in the input throw psd::format_error, differences found by
 * verify throw slim::failure.
 */
#include "formats/png.h"

#include "formats/read_back.h"
#include "formats/zlib_stream.h"
#include "psd/document.h"
#include "psd/file_io.h"
#include "slim/failure.h"

#include <cstring>
#include <optional>
#include <string>

namespace formats::png {

namespace {

constexpr std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
constexpr char xmp_keyword[] = "XML:com.adobe.xmp";

std::uint32_t read_be32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | std::uint32_t(p[3]);
}

void append_be32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

[[noreturn]] void bad(const std::string& what) { throw psd::format_error("PNG: " + what); }

struct chunk {
    std::size_t offset = 0;  // of its length field
    std::uint32_t length = 0;
    // Length field, type and CRC take 4 bytes each around the data: a length of 13 makes a chunk
    // of 25 bytes. Widening before the addition keeps a large length from wrapping in 32 bits.
    std::size_t size() const { return 12 + std::size_t(length); }
    const std::uint8_t* data(const std::vector<std::uint8_t>& file) const { return file.data() + offset + 8; }
};

// The XMP chunk's text and what comes before it (keyword, flags, language and translated keyword).
struct xmp_chunk {
    // Position in layout::chunks, not a byte offset.
    std::size_t index = 0;
    std::size_t header_size = 0;  // bytes of the chunk's data before the packet
    bool compressed = false;      // the text is a zlib stream
};

// The most an XMP packet may inflate to: what a chunk claims to hold is not trusted further.
constexpr std::size_t packet_limit = std::size_t(256) << 20;

struct layout {
    std::vector<chunk> chunks;
    std::size_t end = 0;  // just after IEND; anything after it is kept as it is
    bool has_xmp = false;
    xmp_chunk xmp;
};

bool is_letter(std::uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Whether an iTXt chunk is the XMP one; if so, where its packet starts. A malformed XMP iTXt
// header is a fault of the file.
bool read_xmp_header(const std::uint8_t* data, std::uint32_t length, std::size_t& header_size, bool& compressed_text) {
    // 17 characters and the NUL make 18. Comparing the NUL too keeps a longer keyword that merely
    // begins this way from matching.
    const std::size_t keyword_size = sizeof(xmp_keyword);  // with its NUL
    if (length < keyword_size || std::memcmp(data, xmp_keyword, keyword_size) != 0) return false;
    std::size_t at = keyword_size;
    if (length < at + 2) bad("the XMP chunk ends inside its header");
    const std::uint8_t compressed = data[at];
    const std::uint8_t method = data[at + 1];
    if (compressed > 1 || method != 0) bad("the XMP chunk has an unknown compression flag or method");
    compressed_text = compressed == 1;
    at += 2;
    // Each field ends at its NUL. When at has reached length the search covers zero bytes and
    // finds nothing, so a missing field is an error, not a read past the chunk. With both fields
    // empty the header is 18 + 2 + 1 + 1 = 22 bytes, and the packet may itself be empty.
    for (int field = 0; field < 2; ++field) {  // language tag, translated keyword
        const void* nul = std::memchr(data + at, 0, length - at);
        if (!nul) bad("the XMP chunk ends inside its header");
        at = std::size_t(static_cast<const std::uint8_t*>(nul) - data) + 1;
    }
    header_size = at;
    return true;
}

layout read_layout(const std::vector<std::uint8_t>& file) {
    if (!has_signature(file.data(), file.size())) bad("no PNG signature");
    layout out;
    std::size_t at = sizeof(signature);
    for (;;) {
        // at never passes the end of the file, because each chunk is checked to fit before at
        // moves over it; the unsigned subtraction therefore cannot wrap.
        if (file.size() - at < 12) bad("the file ends before IEND");
        chunk c;
        c.offset = at;
        c.length = read_be32(file.data() + at);
        if (c.length > 0x7fffffffu) bad("a chunk length is out of range");
        const std::uint8_t* type = file.data() + at + 4;
        if (!is_letter(type[0]) || !is_letter(type[1]) || !is_letter(type[2]) || !is_letter(type[3]))
            bad("a chunk type is not four letters");
        // Compared as what is left after the 12 fixed bytes, so that no sum with the claimed
        // length is needed. From here on the data and the CRC can be read.
        if (file.size() - at - 12 < c.length) bad("a chunk runs past the end of the file");
        if (std::memcmp(type, "iTXt", 4) == 0) {
            std::size_t header_size = 0;
            bool compressed = false;
            if (read_xmp_header(c.data(file), c.length, header_size, compressed)) {
                if (out.has_xmp) bad("the file holds more than one XMP chunk");
                const std::uint32_t stored = read_be32(file.data() + at + 8 + c.length);
                // Only the XMP chunk has its CRC checked, as it is the one to be decoded and
                // rewritten; the others are copied with whatever CRC they carry.
                if (crc32(type, 4 + std::size_t(c.length)) != stored) bad("the XMP chunk's CRC is wrong");
                out.has_xmp = true;
                // Taken before the push below, so it is the index this chunk is about to get.
                out.xmp.index = out.chunks.size();
                out.xmp.header_size = header_size;
                out.xmp.compressed = compressed;
            }
        }
        out.chunks.push_back(c);
        at += c.size();
        if (std::memcmp(type, "IEND", 4) == 0) break;
    }
    out.end = at;
    return out;
}

[[noreturn]] void mismatch(const std::string& what) {
    throw slim::failure(slim::failure_kind::verify, "the rewritten PNG differs from the original: " + what);
}

// The XMP chunk's packet as text: its bytes, or what they inflate to. nullopt when a compressed
// packet cannot be inflated.
std::optional<std::vector<std::uint8_t>> packet_text(const std::vector<std::uint8_t>& file, const layout& l) {
    const chunk& c = l.chunks[l.xmp.index];
    const std::uint8_t* text = c.data(file) + l.xmp.header_size;
    // Cannot go below zero: read_xmp_header accepts a header only when it ends within the chunk's
    // data.
    const std::size_t size = c.length - l.xmp.header_size;
    if (!l.xmp.compressed) return std::vector<std::uint8_t>(text, text + size);
    std::vector<std::uint8_t> inflated;
    if (!zlib_stream::inflate_exactly(text, size, packet_limit, inflated)) return std::nullopt;
    return inflated;
}

}  // namespace

bool has_signature(const std::uint8_t* data, std::size_t size) {
    return size >= sizeof(signature) && std::memcmp(data, signature, sizeof(signature)) == 0;
}

// The complement on entry undoes the one on return, so a sum can be continued: crc32(b, nb,
// crc32(a, na)) equals the CRC of a followed by b. The table is built on the first call, one entry
// per byte value, and shared by later ones.
std::uint32_t crc32(const std::uint8_t* data, std::size_t size, std::uint32_t crc) {
    static const auto table = [] {
        std::vector<std::uint32_t> t(256);
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    crc = ~crc;
    for (std::size_t i = 0; i < size; ++i) crc = table[(crc ^ data[i]) & 0xff] ^ (crc >> 8);
    return ~crc;
}

image_edit slim(const std::vector<std::uint8_t>& file) {
    const layout l = read_layout(file);
    image_edit edit;
    if (!l.has_xmp) return edit;
    const chunk& c = l.chunks[l.xmp.index];
    const std::optional<std::vector<std::uint8_t>> text = packet_text(file, l);
    if (!text) bad("the XMP chunk's compressed packet is damaged, or inflates to more than 256 MiB");
    // A name before :: is looked up among namespaces and types only, so this finds the namespace
    // slim and not the function being defined.
    const slim::xmp_result cleaned = slim::clean_xmp_packet(text->data(), text->size());
    // Set before the early return, so the caller learns of an unreadable packet even when bytes
    // stays empty.
    edit.packet_kept = !cleaned.parsed;
    if (cleaned.removed == 0) return edit;
    edit.removed = cleaned.removed;
    edit.entries = cleaned.entries;
    edit.packet = cleaned.packet;
    // A compressed packet is compressed again; the chunk's header (its compression flag too) stays.
    const std::vector<std::uint8_t> stored =
        l.xmp.compressed ? zlib_stream::deflate_all(edit.packet.data(), edit.packet.size()) : std::vector<std::uint8_t>();
    const std::vector<std::uint8_t>& body = l.xmp.compressed ? stored : edit.packet;
    // Keeps the new length within the limit read_layout enforces, and makes the narrowing to 32
    // bits below lossless.
    if (body.size() > 0x7fffffffu - l.xmp.header_size) bad("the edited XMP chunk would be too large");

    const std::size_t new_length = l.xmp.header_size + body.size();
    // The new total: a 1000-byte file whose XMP data shrinks from 300 to 200 bytes needs 900.
    psd::file_io::reserve_large(edit.bytes, file.size() - c.length + new_length);
    edit.bytes.insert(edit.bytes.end(), file.begin(), file.begin() + std::ptrdiff_t(c.offset));
    append_be32(edit.bytes, static_cast<std::uint32_t>(new_length));
    // Where the CRC's coverage begins: after the length field, at the chunk type.
    const std::size_t type_at = edit.bytes.size();
    // Type and XMP header in one copy, starting 4 bytes in to skip the old length.
    edit.bytes.insert(edit.bytes.end(), file.begin() + std::ptrdiff_t(c.offset + 4),
                      file.begin() + std::ptrdiff_t(c.offset + 8 + l.xmp.header_size));
    edit.bytes.insert(edit.bytes.end(), body.begin(), body.end());
    // Covers type, header and the body as stored, compressed or not, so it must come after all
    // three are in place.
    append_be32(edit.bytes, crc32(edit.bytes.data() + type_at, 4 + new_length));
    // Resumes after the old CRC, taking in the later chunks and anything after IEND.
    edit.bytes.insert(edit.bytes.end(), file.begin() + std::ptrdiff_t(c.offset + c.size()), file.end());
    return edit;
}

// Meant for an edit that removed something: an original without an XMP chunk is reported as a
// mismatch.
void verify(const std::vector<std::uint8_t>& original, const image_edit& edit,
            const std::vector<std::uint8_t>& written) {
    const layout before = read_layout(original);
    const layout after = read_back(written, read_layout, mismatch);
    if (!after.has_xmp || !before.has_xmp || after.xmp.index != before.xmp.index ||
        after.chunks.size() != before.chunks.size())
        mismatch("the chunk sequence changed");
    // The zero case is answered first because memcmp must not be given a null pointer, even for no
    // bytes, and an empty vector may return one.
    const auto same = [](const std::uint8_t* a, const std::uint8_t* b, std::size_t n) {
        return n == 0 || std::memcmp(a, b, n) == 0;
    };
    if (!same(original.data(), written.data(), sizeof(signature))) mismatch("the signature changed");
    for (std::size_t i = 0; i < before.chunks.size(); ++i) {
        const chunk& a = before.chunks[i];
        const chunk& b = after.chunks[i];
        if (i == before.xmp.index) {
            // The comparison starts at the type, since the length field may rightly differ. The
            // new CRC has already been checked by read_layout.
            if (before.xmp.header_size != after.xmp.header_size ||
                !same(original.data() + a.offset + 4, written.data() + b.offset + 4, 4 + before.xmp.header_size))
                mismatch("the XMP chunk's header changed");
            const std::optional<std::vector<std::uint8_t>> text = packet_text(written, after);
            if (!text || text->size() != edit.packet.size() || !same(text->data(), edit.packet.data(), text->size()))
                mismatch("the XMP packet is not the edited one");
        } else if (a.length != b.length || !same(original.data() + a.offset, written.data() + b.offset, a.size())) {
            // The lengths are compared first, so the byte comparison stays inside both chunks; it
            // covers length, type, data and CRC. Offsets may differ after the XMP chunk, which is
            // why each side uses its own.
            mismatch("a chunk other than the XMP one changed");
        }
    }
    if (original.size() - before.end != written.size() - after.end ||
        !same(original.data() + before.end, written.data() + after.end, original.size() - before.end))
        mismatch("the bytes after IEND changed");
}

}  // namespace formats::png
