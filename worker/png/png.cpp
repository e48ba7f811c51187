#include "png/png.h"

#include "container/header_walk.h"
#include "container/pieces.h"
#include "container/read_back.h"
#include "png/zlib_stream.h"
#include "psd/document.h"
#include "base/failure.h"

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
    std::uint64_t offset = 0;  // of its length field
    std::uint32_t length = 0;
    std::uint64_t size() const { return 12 + std::uint64_t(length); }
};

// The XMP chunk: where it is, its type and data as read (the only chunk read beyond its header),
// and where its packet starts.
struct xmp_chunk {
    std::size_t index = 0;
    std::size_t header_size = 0;  // bytes of the chunk's data before the packet
    bool compressed = false;      // the text is a zlib stream
    std::vector<std::uint8_t> type_and_data;
};

// The most an XMP packet may inflate to: what a chunk claims to hold is not trusted further.
constexpr std::size_t packet_limit = std::size_t(256) << 20;

struct layout {
    std::vector<chunk> chunks;
    std::uint64_t end = 0;  // just after IEND; anything after it is kept as it is
    bool has_xmp = false;
    xmp_chunk xmp;
};

bool is_letter(std::uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Whether an iTXt chunk is the XMP one (from the first bytes of its data, at least the keyword's).
bool is_xmp_chunk(const std::uint8_t* data, std::uint32_t length) {
    const std::size_t keyword_size = sizeof(xmp_keyword);  // with its NUL
    return length >= keyword_size && std::memcmp(data, xmp_keyword, keyword_size) == 0;
}

// Where the XMP chunk's packet starts. A malformed XMP iTXt header is a fault of the file.
void read_xmp_header(const std::uint8_t* data, std::uint32_t length, std::size_t& header_size, bool& compressed_text) {
    std::size_t at = sizeof(xmp_keyword);
    if (length < at + 2) bad("the XMP chunk ends inside its header");
    const std::uint8_t compressed = data[at];
    const std::uint8_t method = data[at + 1];
    if (compressed > 1 || method != 0) bad("the XMP chunk has an unknown compression flag or method");
    compressed_text = compressed == 1;
    at += 2;
    for (int field = 0; field < 2; ++field) {  // language tag, translated keyword
        const void* nul = std::memchr(data + at, 0, length - at);
        if (!nul) bad("the XMP chunk ends inside its header");
        at = std::size_t(static_cast<const std::uint8_t*>(nul) - data) + 1;
    }
    header_size = at;
}

// Reads the chunks from `at` on into out, through walk: up to IEND, or with stop_after_xmp, up to
// the XMP chunk. Returns whether IEND was read; at is then just after it, else just after the
// XMP chunk.
bool read_chunks(const psd::source& file, header_walk& walk, std::uint64_t& at, layout& out, bool stop_after_xmp) {
    const std::uint64_t n = file.size();
    for (;;) {
        if (n - at < 12) bad("the file ends before IEND");
        chunk c;
        c.offset = at;
        std::uint8_t header[8];
        walk.read(at, header, sizeof(header));
        c.length = read_be32(header);
        if (c.length > 0x7fffffffu) bad("a chunk length is out of range");
        const std::uint8_t* type = header + 4;
        if (!is_letter(type[0]) || !is_letter(type[1]) || !is_letter(type[2]) || !is_letter(type[3]))
            bad("a chunk type is not four letters");
        if (n - at - 12 < c.length) bad("a chunk runs past the end of the file");
        bool xmp = false;
        if (std::memcmp(type, "iTXt", 4) == 0) {
            std::uint8_t keyword[sizeof(xmp_keyword)];
            const std::size_t probe = c.length < sizeof(keyword) ? c.length : sizeof(keyword);
            read_header(file, at + 8, keyword, probe);
            if (is_xmp_chunk(keyword, std::uint32_t(probe))) {
                if (out.has_xmp) bad("the file holds more than one XMP chunk");
                std::vector<std::uint8_t> body(4 + std::size_t(c.length) + 4);
                file.read(at + 4, body.data(), body.size());
                const std::uint32_t stored = read_be32(body.data() + 4 + c.length);
                if (crc32(body.data(), 4 + std::size_t(c.length)) != stored) bad("the XMP chunk's CRC is wrong");
                body.resize(4 + std::size_t(c.length));
                read_xmp_header(body.data() + 4, c.length, out.xmp.header_size, out.xmp.compressed);
                out.has_xmp = true;
                out.xmp.index = out.chunks.size();
                out.xmp.type_and_data = std::move(body);
                xmp = true;
            }
        }
        out.chunks.push_back(c);
        at += c.size();
        if (std::memcmp(type, "IEND", 4) == 0) {
            out.end = at;
            return true;
        }
        if (xmp && stop_after_xmp) return false;
    }
}

// The chunk sequence from the chunks' headers; of the data, only the XMP chunk's is read (and
// the first bytes of every other iTXt chunk, to tell it is not the XMP one). With rest, the
// reading stops after the XMP chunk, and rest tells where it is to go on.
layout read_layout(const psd::source& file, unread_chunks* rest = nullptr) {
    std::uint8_t head[sizeof(signature)] = {};
    if (file.size() >= sizeof(head)) read_header(file, 0, head, sizeof(head));
    if (!has_signature(head, file.size() >= sizeof(head) ? sizeof(head) : 0)) bad("no PNG signature");
    layout out;
    std::uint64_t at = sizeof(signature);
    header_walk walk(file);
    if (!read_chunks(file, walk, at, out, rest != nullptr)) rest->from = at;
    return out;
}

[[noreturn]] void mismatch(const std::string& what) {
    throw slim::failure(slim::failure_kind::verify, "the rewritten PNG differs from the original: " + what);
}

// The XMP chunk's packet as text: its bytes, or what they inflate to. nullopt when a compressed
// packet cannot be inflated.
std::optional<std::vector<std::uint8_t>> packet_text(const layout& l) {
    const std::uint8_t* text = l.xmp.type_and_data.data() + 4 + l.xmp.header_size;
    const std::size_t size = l.xmp.type_and_data.size() - 4 - l.xmp.header_size;
    if (!l.xmp.compressed) return std::vector<std::uint8_t>(text, text + size);
    std::vector<std::uint8_t> inflated;
    if (!zlib_stream::inflate_exactly(text, size, packet_limit, inflated)) return std::nullopt;
    return inflated;
}

}  // namespace

bool has_signature(const std::uint8_t* data, std::size_t size) {
    return size >= sizeof(signature) && std::memcmp(data, signature, sizeof(signature)) == 0;
}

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

namespace {

// The edit of a file whose chunks up to the XMP one are in l.
image_edit edit_of(const psd::source& file, const layout& l, std::uint64_t share_block) {
    image_edit edit;
    if (!l.has_xmp) return edit;
    const chunk& c = l.chunks[l.xmp.index];
    const std::optional<std::vector<std::uint8_t>> text = packet_text(l);
    if (!text) bad("the XMP chunk's compressed packet is damaged, or inflates to more than 256 MiB");
    // Only a packet stored as text can keep its length modulo the block (padded with white
    // space), and with it the place of every block after it; a compressed one is copied after.
    const std::uint64_t block = l.xmp.compressed ? 0 : share_block;
    const slim::xmp_result cleaned = slim::clean_xmp_packet(text->data(), text->size(), std::size_t(block));
    edit.packet_kept = !cleaned.parsed;
    if (cleaned.removed == 0) return edit;
    edit.removed = cleaned.removed;
    edit.entries = cleaned.entries;
    edit.packet = cleaned.packet;
    edit.share_block = block;
    // A compressed packet is compressed again; the chunk's header (its compression flag too) stays.
    const std::vector<std::uint8_t> stored =
        l.xmp.compressed ? zlib_stream::deflate_all(edit.packet.data(), edit.packet.size()) : std::vector<std::uint8_t>();
    const std::vector<std::uint8_t>& body = l.xmp.compressed ? stored : edit.packet;
    if (body.size() > 0x7fffffffu - l.xmp.header_size) bad("the edited XMP chunk would be too large");

    const std::size_t new_length = l.xmp.header_size + body.size();
    std::vector<std::uint8_t> chunk_bytes;
    chunk_bytes.reserve(12 + new_length);
    append_be32(chunk_bytes, static_cast<std::uint32_t>(new_length));
    chunk_bytes.insert(chunk_bytes.end(), l.xmp.type_and_data.begin(),
                       l.xmp.type_and_data.begin() + std::ptrdiff_t(4 + l.xmp.header_size));
    chunk_bytes.insert(chunk_bytes.end(), body.begin(), body.end());
    append_be32(chunk_bytes, crc32(chunk_bytes.data() + 4, 4 + new_length));
    add_copied(edit.pieces, 0, c.offset);
    add_literal(edit.pieces, std::move(chunk_bytes));
    add_copied(edit.pieces, c.offset + c.size(), file.size() - (c.offset + c.size()));
    return edit;
}

}  // namespace

image_edit slim(const psd::source& file, std::uint64_t share_block, unread_chunks& rest) {
    rest = unread_chunks();
    const layout l = read_layout(file, &rest);
    image_edit edit;
    try {
        edit = edit_of(file, l, share_block);
    } catch (const psd::format_error&) {
        // A fault of the chunk sequence is told before one of the packet, as a file read whole
        // at once tells it.
        read_rest(file, rest);
        throw;
    }
    // A file that is not rewritten has no check to read the rest in.
    if (edit.nothing_removed()) read_rest(file, rest);
    return edit;
}

image_edit slim(const psd::source& file, std::uint64_t share_block) {
    unread_chunks rest;
    image_edit edit = slim(file, share_block, rest);
    read_rest(file, rest);
    return edit;
}

void read_rest(const psd::source& file, unread_chunks& rest) {
    if (rest.from == 0) return;
    std::uint64_t at = rest.from;
    rest = unread_chunks();
    // The XMP chunk was read already: another one is a fault, as in a whole read.
    layout l;
    l.has_xmp = true;
    header_walk walk(file);
    read_chunks(file, walk, at, l, false);
}

image_edit slim(const std::vector<std::uint8_t>& file) {
    image_edit edit = slim(view_source(file));
    if (!edit.nothing_removed()) pieces_to_bytes(edit, file);
    return edit;
}

namespace {

// The written file read back as a whole: both chunk sequences, chunk by chunk.
void verify_by_chunks(const psd::source& original, const image_edit& edit, const psd::source& written) {
    range_comparer compare(edit.share_block > 0);
    const layout before = read_layout(original);
    const layout after = read_back(written, [](const psd::source& f) { return read_layout(f); }, mismatch);
    if (!after.has_xmp || !before.has_xmp || after.xmp.index != before.xmp.index ||
        after.chunks.size() != before.chunks.size())
        mismatch("the chunk sequence changed");
    if (!compare.same(original, 0, written, 0, sizeof(signature))) mismatch("the signature changed");
    run_comparer others(compare, original, written);
    for (std::size_t i = 0; i < before.chunks.size(); ++i) {
        const chunk& a = before.chunks[i];
        const chunk& b = after.chunks[i];
        if (i == before.xmp.index) {
            if (!others.done()) mismatch("a chunk other than the XMP one changed");
            if (before.xmp.header_size != after.xmp.header_size ||
                std::memcmp(before.xmp.type_and_data.data(), after.xmp.type_and_data.data(), 4 + before.xmp.header_size) != 0)
                mismatch("the XMP chunk's header changed");
            const std::optional<std::vector<std::uint8_t>> text = packet_text(after);
            if (!text || *text != edit.packet) mismatch("the XMP packet is not the edited one");
        } else if (a.length != b.length || !others.add(a.offset, b.offset, a.size())) {
            mismatch("a chunk other than the XMP one changed");
        }
    }
    if (!others.done()) mismatch("a chunk other than the XMP one changed");
    if (original.size() - before.end != written.size() - after.end ||
        !compare.same(original, before.end, written, after.end, original.size() - before.end))
        mismatch("the bytes after IEND changed");
}

// The written file read back against the pieces it was written from: every copied stretch equal
// to the original's (not read where both files keep it in the same blocks), and the new XMP chunk,
// read as the chunk reader reads one, holding exactly the edited packet. The original's chunk
// sequence is read whole before this check (by slim(), or in a run by read_rest() just before
// it), and the one walk serves the written file too: every byte of it outside the new XMP chunk
// is shown equal to the original's at the place the pieces say (by comparing, or where both
// files keep a stretch in the same blocks on disk, by those blocks, which read the same), so its
// chunk headers are the original's, shifted by the XMP chunk's change in length. Reading them
// again, a header every few kilobytes, would read blocks the two files share one by one.
void verify_by_pieces(const psd::source& original, const image_edit& edit, const psd::source& written) {
    range_comparer compare(edit.share_block > 0);
    if (written.size() != edit.new_size()) mismatch("its size is not the edited file's");
    std::uint64_t at = 0;
    int literals = 0;
    for (const piece& p : edit.pieces) {
        if (p.copied) {
            if (!compare.same(original, p.from, written, at, p.size))
                mismatch("a chunk other than the XMP one changed");
        } else {
            ++literals;
            std::vector<std::uint8_t> bytes(p.literal.size());
            read_header(written, at, bytes.data(), bytes.size());
            if (bytes != p.literal) mismatch("the XMP chunk is not the edited one");
            // The chunk as the reader takes it: its length, type, header and CRC, and its text.
            if (bytes.size() < 12 || read_be32(bytes.data()) != bytes.size() - 12 ||
                std::memcmp(bytes.data() + 4, "iTXt", 4) != 0 ||
                !is_xmp_chunk(bytes.data() + 8, std::uint32_t(bytes.size() - 12)))
                mismatch("the XMP chunk's header changed");
            const std::uint32_t length = std::uint32_t(bytes.size() - 12);
            if (crc32(bytes.data() + 4, 4 + std::size_t(length)) != read_be32(bytes.data() + 8 + length))
                mismatch("the XMP chunk's CRC is wrong");
            layout l;
            l.has_xmp = true;
            l.xmp.type_and_data.assign(bytes.begin() + 4, bytes.begin() + std::ptrdiff_t(8 + length));
            try {
                read_xmp_header(bytes.data() + 8, length, l.xmp.header_size, l.xmp.compressed);
            } catch (const psd::format_error& e) {
                mismatch(std::string("it cannot be read back (") + e.what() + ")");
            }
            const std::optional<std::vector<std::uint8_t>> text = packet_text(l);
            if (!text || *text != edit.packet) mismatch("the XMP packet is not the edited one");
        }
        at += p.size;
    }
    if (literals != 1) mismatch("the edit does not hold one XMP chunk");
}

}  // namespace

void verify(const psd::source& original, const image_edit& edit, const psd::source& written) {
    if (edit.pieces.empty()) verify_by_chunks(original, edit, written);
    else verify_by_pieces(original, edit, written);
}

void verify(const std::vector<std::uint8_t>& original, const image_edit& edit,
            const std::vector<std::uint8_t>& written) {
    verify(view_source(original), edit, view_source(written));
}

}  // namespace formats::png
