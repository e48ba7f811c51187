#include "jpeg/jpeg.h"

#include "jpeg/md5.h"
#include "container/pieces.h"
#include "container/read_back.h"
#include "psd/document.h"
#include "base/failure.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string_view>

namespace formats::jpeg {

namespace {

constexpr char main_header[] = "http://ns.adobe.com/xap/1.0/";            // and its NUL
constexpr char extended_header[] = "http://ns.adobe.com/xmp/extension/";  // and its NUL
constexpr std::size_t main_header_size = sizeof(main_header);
constexpr std::size_t extended_header_size = sizeof(extended_header);
constexpr std::size_t guid_size = 32;
// Header, GUID, full length and offset before each portion of the extended packet.
constexpr std::size_t extended_prefix_size = extended_header_size + guid_size + 8;
// A segment's payload is at most 65533 bytes (its length field counts itself).
constexpr std::size_t max_payload = 65533;
constexpr std::size_t max_portion = max_payload - extended_prefix_size;

[[noreturn]] void bad(const std::string& what) { throw psd::format_error("JPEG: " + what); }

std::uint32_t read_be32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | std::uint32_t(p[3]);
}

void append_be(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
    for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

enum class role { other, main_xmp, extended_xmp };

// A run of the file: a marker (with its fill bytes) and its segment, the entropy-coded data after
// a start of scan, or the bytes after EOI (or, read up to the first scan only, everything from it).
struct run {
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    role kind = role::other;
    std::uint64_t payload = 0;  // segments with a length: the offset of the bytes after it
    std::string guid;           // extended XMP segments
    std::uint32_t full_length = 0;
    std::uint32_t portion_offset = 0;
    std::uint64_t end() const { return offset + size; }
};

run plain_run(std::uint64_t offset, std::uint64_t size) {
    run p;
    p.offset = offset;
    p.size = size;
    return p;
}

struct layout {
    std::vector<run> runs;
    std::size_t main = 0;  // index of the main XMP segment, when has_main
    bool has_main = false;
    bool reached_scan = false;  // read up to the first start of scan, whose data is the last run
};

// How far a layout is read: the whole file, or up to the first start of scan (no writer puts XMP
// after the image data).
enum class reach { whole_file, first_scan };

bool starts_with(const std::uint8_t* data, std::size_t size, const char* prefix, std::size_t prefix_size) {
    return size >= prefix_size && std::memcmp(data, prefix, prefix_size) == 0;
}

bool is_guid(const std::uint8_t* p) {
    for (std::size_t i = 0; i < guid_size; ++i)
        if (!std::isxdigit(p[i])) return false;
    return true;
}

// Reads a file forward through a bounded buffer: the marker sequence byte by byte, and the
// entropy-coded data a mebibyte at a time, looking only for the markers in it.
class reader {
public:
    explicit reader(const psd::source& file) : file_(file), size_(file.size()) {}

    std::uint64_t size() const { return size_; }

    // The byte at offset (which must lie in the file).
    std::uint8_t at(std::uint64_t offset) {
        if (offset < start_ || offset >= start_ + buffer_.size()) fill(offset, small);
        return buffer_[std::size_t(offset - start_)];
    }

    // The offset of the first 0xFF at or after offset; size() when there is none.
    std::uint64_t find_ff(std::uint64_t offset) {
        while (offset < size_) {
            if (offset < start_ || offset >= start_ + buffer_.size()) fill(offset, large);
            const std::uint8_t* from = buffer_.data() + (offset - start_);
            const std::size_t n = std::size_t(start_ + buffer_.size() - offset);
            if (const void* ff = std::memchr(from, 0xff, n))
                return offset + std::uint64_t(static_cast<const std::uint8_t*>(ff) - from);
            offset += n;
        }
        return size_;
    }

private:
    static constexpr std::size_t small = 4096;
    static constexpr std::size_t large = std::size_t(1) << 20;

    void fill(std::uint64_t offset, std::size_t want) {
        std::size_t n = std::size_t(std::min<std::uint64_t>(want, size_ - offset));
        // The marker sequence is read a page at a time, up to the end of the page it starts in: a
        // new file holds its segments in pages of its own, and the image data after them in blocks
        // it shares with the original, which this reading would otherwise fetch from the disk.
        if (want == small) n = std::min(n, std::size_t(small - offset % small));
        buffer_.resize(n);
        start_ = offset;
        read_header(file_, offset, buffer_.data(), n);
    }

    const psd::source& file_;
    std::uint64_t size_;
    std::uint64_t start_ = 0;
    std::vector<std::uint8_t> buffer_;
};

layout read_layout(const psd::source& file, reach until = reach::whole_file) {
    reader d(file);
    const std::uint64_t n = d.size();
    {
        std::uint8_t head[3] = {};
        for (std::size_t i = 0; i < 3 && i < n; ++i) head[i] = d.at(i);
        if (!has_signature(head, std::size_t(std::min<std::uint64_t>(n, 3)))) bad("no start-of-image marker");
    }
    layout out;
    out.runs.push_back(plain_run(0, 2));
    std::uint64_t at = 2;
    for (;;) {
        if (at >= n) bad("the file ends before the end-of-image marker");
        if (d.at(at) != 0xff) bad("a marker is expected at offset " + std::to_string(at));
        run p;
        p.offset = at;
        std::uint64_t m = at;
        while (m < n && d.at(m) == 0xff) ++m;  // fill bytes, then the marker's code
        if (m >= n) bad("the file ends inside a marker");
        const std::uint8_t code = d.at(m);
        if (code == 0x00) bad("a stuffed byte stands where a marker is expected");
        if (code == 0xd9) {  // end of image: the rest is kept as it is
            p.size = m + 1 - at;
            out.runs.push_back(p);
            at = m + 1;
            break;
        }
        if (code == 0xd8 || code == 0x01 || (code >= 0xd0 && code <= 0xd7)) {  // markers without a segment
            p.size = m + 1 - at;
            out.runs.push_back(p);
            at = m + 1;
            continue;
        }
        if (n - m < 3) bad("the file ends inside a segment's length");
        const std::size_t length = std::size_t(d.at(m + 1)) << 8 | d.at(m + 2);
        if (length < 2) bad("a segment's length is below 2");
        if (n - (m + 1) < length) bad("a segment runs past the end of the file");
        p.payload = m + 3;
        p.size = m + 1 + length - at;
        const std::size_t payload_size = length - 2;
        if (code == 0xe1) {
            std::uint8_t payload[extended_prefix_size] = {};
            const std::size_t probe = std::min(payload_size, extended_prefix_size);
            for (std::size_t i = 0; i < probe; ++i) payload[i] = d.at(p.payload + i);
            if (starts_with(payload, probe, main_header, main_header_size)) {
                if (out.has_main) bad("the file holds more than one XMP segment");
                p.kind = role::main_xmp;
                out.has_main = true;
                out.main = out.runs.size();
            } else if (starts_with(payload, probe, extended_header, extended_header_size) &&
                       payload_size >= extended_prefix_size && is_guid(payload + extended_header_size)) {
                p.kind = role::extended_xmp;
                p.guid.assign(reinterpret_cast<const char*>(payload + extended_header_size), guid_size);
                p.full_length = read_be32(payload + extended_header_size + guid_size);
                p.portion_offset = read_be32(payload + extended_header_size + guid_size + 4);
            }
        }
        out.runs.push_back(p);
        at = p.end();
        if (code != 0xda) continue;
        if (until == reach::first_scan) {
            // The image data and what follows it are not read.
            out.runs.push_back(plain_run(at, n - at));
            out.reached_scan = true;
            return out;
        }
        // Entropy-coded data runs to the next marker that is neither a stuffed 0xFF nor a restart.
        std::uint64_t q = at;
        for (;;) {
            q = d.find_ff(q);
            if (q >= n) bad("the file ends inside the entropy-coded data");
            if (q + 1 >= n) bad("the file ends inside the entropy-coded data");
            const std::uint8_t next = d.at(q + 1);
            if (next == 0x00 || (next >= 0xd0 && next <= 0xd7)) {
                q += 2;
                continue;
            }
            break;
        }
        if (q > at) out.runs.push_back(plain_run(at, q - at));
        at = q;
    }
    if (at < n) out.runs.push_back(plain_run(at, n - at));
    return out;
}

// Whether an end-of-image marker lies in the last bytes of the file after from (the image data
// after the first start of scan). No entropy-coded data holds one (a 0xFF there is followed by
// 0x00 or a restart marker), so a file cut inside its scan data has none at its end, unless a
// segment between two scans held those two bytes.
bool ends_with_end_of_image(const psd::source& file, std::uint64_t from) {
    constexpr std::uint64_t tail = 64 * 1024;
    // The file's last page first, where the marker is unless a trailer follows it or it straddles
    // the page's start: the pages before it are, in a new file, blocks it shares with the
    // original, read from the disk only when the last page does not tell. A marker found in the
    // last page lies in the whole tail too, so the answer is the one a read of the tail gives.
    constexpr std::uint64_t page = 4096;
    const std::uint64_t size = file.size();
    const std::uint64_t last_page = size % page == 0 ? page : size % page;
    for (const std::uint64_t span : {last_page, tail}) {
        const std::uint64_t start = std::max(from, size > span ? size - span : 0);
        std::vector<std::uint8_t> bytes(std::size_t(size - start));
        read_header(file, start, bytes.data(), bytes.size());
        for (std::size_t i = bytes.size(); i >= 2; --i)
            if (bytes[i - 2] == 0xff && bytes[i - 1] == 0xd9) return true;
        if (start == from) break;  // the tail holds no more than was read
    }
    return false;
}

// The file's structure: up to the first start of scan, where the file ends with an end-of-image
// marker after it (the image data is then not read), else the whole of it, so that a file cut in
// its image data fails as it always did and one with a long trailer is read exactly.
layout read_structure(const psd::source& file) {
    layout l = read_layout(file, reach::first_scan);
    if (l.reached_scan && !ends_with_end_of_image(file, l.runs.back().offset)) l = read_layout(file);
    return l;
}

std::vector<std::uint8_t> main_packet(const psd::source& file, const run& p) {
    const std::uint64_t start = p.payload + main_header_size;
    std::vector<std::uint8_t> packet(std::size_t(p.end() - start));
    read_header(file, start, packet.data(), packet.size());
    return packet;
}

// The extended packet named guid, put together from its portions, with the indices of its
// segments; false when the file has no segment of that name. Portions must cover the whole
// packet exactly once and agree on its length.
bool assemble_extended(const psd::source& file, const layout& l, const std::string& guid,
                       std::vector<std::uint8_t>& packet, std::vector<std::size_t>& segments) {
    std::vector<std::size_t> found;
    for (std::size_t i = 0; i < l.runs.size(); ++i)
        if (l.runs[i].kind == role::extended_xmp && l.runs[i].guid == guid) found.push_back(i);
    if (found.empty()) return false;
    const std::uint32_t full = l.runs[found.front()].full_length;
    std::vector<std::size_t> by_offset = found;
    std::sort(by_offset.begin(), by_offset.end(), [&](std::size_t a, std::size_t b) {
        return l.runs[a].portion_offset < l.runs[b].portion_offset;
    });
    // The length a segment claims is checked against what the segments hold before anything of
    // that size is made.
    std::size_t held = 0;
    for (const std::size_t i : found) {
        const run& p = l.runs[i];
        held += std::size_t(p.end() - (p.payload + extended_prefix_size));
    }
    if (held != full) bad("the extended XMP packet is incomplete");
    packet.clear();
    packet.reserve(full);
    for (const std::size_t i : by_offset) {
        const run& p = l.runs[i];
        const std::size_t portion = std::size_t(p.end() - (p.payload + extended_prefix_size));
        if (p.full_length != full) bad("the extended XMP segments disagree on the packet's length");
        if (p.portion_offset != packet.size()) bad("the extended XMP packet has gaps or overlapping portions");
        if (portion == 0 || portion > full - packet.size()) bad("an extended XMP portion runs past the packet's length");
        const std::size_t at = packet.size();
        packet.resize(at + portion);
        read_header(file, p.payload + extended_prefix_size, packet.data() + at, portion);
    }
    if (packet.size() != full) bad("the extended XMP packet is incomplete");
    segments = found;
    return true;
}

void append_segment(std::vector<std::uint8_t>& out, const std::uint8_t* payload_head, std::size_t head_size,
                    const std::uint8_t* body, std::size_t body_size) {
    out.push_back(0xff);
    out.push_back(0xe1);
    append_be(out, static_cast<std::uint32_t>(2 + head_size + body_size), 2);
    out.insert(out.end(), payload_head, payload_head + head_size);
    out.insert(out.end(), body, body + body_size);
}

// The extended packet as segments named guid, in portions of at most portion bytes.
std::vector<std::uint8_t> extended_segments(const std::vector<std::uint8_t>& packet, const std::string& guid,
                                            std::size_t portion) {
    std::vector<std::uint8_t> out;
    for (std::size_t offset = 0; offset < packet.size(); offset += portion) {
        std::vector<std::uint8_t> head(extended_header, extended_header + extended_header_size);
        head.insert(head.end(), guid.begin(), guid.end());
        append_be(head, static_cast<std::uint32_t>(packet.size()), 4);
        append_be(head, static_cast<std::uint32_t>(offset), 4);
        append_segment(out, head.data(), head.size(), packet.data() + offset, std::min(portion, packet.size() - offset));
    }
    return out;
}

bool name_char(std::uint8_t c) { return std::isalnum(c) || c == '_' || c == '-' || c == '.'; }

[[noreturn]] void mismatch(const std::string& what) {
    throw slim::failure(slim::failure_kind::verify, "the rewritten JPEG differs from the original: " + what);
}

// What a file holds outside its XMP, and its XMP, as verification compares them.
struct reading {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> others;  // offset and size, in file order
    std::size_t others_before_main = 0;
    std::size_t others_before_extended = 0;
    bool has_main = false;
    std::vector<std::uint8_t> packet;
    std::string guid;  // the name in the main packet
    bool has_extended = false;
    std::vector<std::uint8_t> extended;
};

reading read_for_check(const psd::source& file) {
    const layout l = read_structure(file);
    reading r;
    std::vector<std::size_t> extended_segments_found;
    if (l.has_main) {
        r.has_main = true;
        r.packet = main_packet(file, l.runs[l.main]);
        r.guid = find_extended_name(r.packet).guid;
        if (!r.guid.empty())
            r.has_extended = assemble_extended(file, l, r.guid, r.extended, extended_segments_found);
    }
    for (std::size_t i = 0; i < l.runs.size(); ++i) {
        const run& p = l.runs[i];
        if (r.has_main && i == l.main) {
            r.others_before_main = r.others.size();
            continue;
        }
        if (r.has_extended && p.kind == role::extended_xmp && p.guid == r.guid) {
            if (i == extended_segments_found.front()) r.others_before_extended = r.others.size();
            continue;
        }
        r.others.emplace_back(p.offset, p.size);
    }
    return r;
}

}  // namespace

bool has_signature(const std::uint8_t* data, std::size_t size) {
    return size >= 3 && data[0] == 0xff && data[1] == 0xd8 && data[2] == 0xff;
}

extended_name find_extended_name(const std::vector<std::uint8_t>& packet) {
    static const std::string name = "HasExtendedXMP";
    const std::string_view text(reinterpret_cast<const char*>(packet.data()), packet.size());
    for (std::size_t at = text.find(name); at != std::string_view::npos; at = text.find(name, at + 1)) {
        // A qualified name ends here: a prefix and a colon before it, nothing more of a name after it.
        if (at == 0 || text[at - 1] != ':') continue;
        std::size_t i = at + name.size();
        if (i < text.size() && name_char(static_cast<std::uint8_t>(text[i]))) continue;
        const auto skip_space = [&] {
            while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n')) ++i;
        };
        skip_space();
        if (i >= text.size()) break;
        if (text[i] == '=') {
            ++i;
            skip_space();
            if (i >= text.size() || (text[i] != '"' && text[i] != '\'')) continue;
            const char quote = text[i++];
            if (text.size() - i < guid_size + 1 || text[i + guid_size] != quote) continue;
        } else if (text[i] == '>') {
            ++i;
            if (text.size() - i < guid_size + 1 || text[i + guid_size] != '<') continue;
        } else {
            continue;
        }
        if (!is_guid(packet.data() + i)) continue;
        return {std::string(text.substr(i, guid_size)), i};
    }
    return {};
}

namespace {

image_edit slim_layout(const psd::source& file, const layout& l, std::uint64_t share_block) {
    image_edit edit;
    if (!l.has_main) return edit;
    const run& main = l.runs[l.main];
    const std::vector<std::uint8_t> packet = main_packet(file, main);
    // Padded to keep its length modulo the block where the new file is to share what follows.
    const slim::xmp_result cleaned = slim::clean_xmp_packet(packet.data(), packet.size(), std::size_t(share_block));
    if (!cleaned.parsed) {
        // Without a readable main packet, its name for the extended one cannot be trusted either.
        edit.packet_kept = true;
        return edit;
    }
    edit.packet = cleaned.removed > 0 ? cleaned.packet : packet;
    edit.removed = cleaned.removed;
    edit.entries = cleaned.entries;

    const extended_name named = find_extended_name(packet);
    std::vector<std::size_t> old_segments;
    bool extended_changed = false;
    std::size_t portion = 0;
    if (!named.guid.empty() && assemble_extended(file, l, named.guid, edit.extended, old_segments)) {
        const slim::xmp_result inner = slim::clean_xmp_packet(edit.extended.data(), edit.extended.size());
        if (!inner.parsed) edit.packet_kept = true;
        if (inner.removed > 0) {
            extended_changed = true;
            edit.extended = inner.packet;
            edit.removed += inner.removed;
            edit.entries.ancestors += inner.entries.ancestors;
            edit.entries.history_entries += inner.entries.history_entries;
            for (const std::size_t i : old_segments) {
                const run& p = l.runs[i];
                portion = std::max(portion, std::size_t(p.end() - (p.payload + extended_prefix_size)));
            }
            portion = std::min(portion, max_portion);
            // The new name goes where the old one was: the same number of digits in the same place.
            const extended_name renamed = find_extended_name(edit.packet);
            if (renamed.guid != named.guid) bad("the main XMP packet's extended name cannot be found again");
            const std::string guid = md5_hex_upper(edit.extended.data(), edit.extended.size());
            std::copy(guid.begin(), guid.end(), edit.packet.begin() + std::ptrdiff_t(renamed.offset));
        }
    }
    if (edit.removed == 0) {
        edit.packet.clear();
        edit.extended.clear();
        return edit;
    }
    edit.share_block = share_block;

    const bool main_changed = edit.packet != packet;
    for (std::size_t i = 0; i < l.runs.size(); ++i) {
        const run& p = l.runs[i];
        if (i == l.main && main_changed) {
            std::vector<std::uint8_t> head(main_header, main_header + main_header_size);
            std::vector<std::uint8_t> segment;
            append_segment(segment, head.data(), head.size(), edit.packet.data(), edit.packet.size());
            add_literal(edit.pieces, std::move(segment));
            continue;
        }
        if (extended_changed && std::find(old_segments.begin(), old_segments.end(), i) != old_segments.end()) {
            if (i == old_segments.front()) {
                const std::string guid = md5_hex_upper(edit.extended.data(), edit.extended.size());
                add_literal(edit.pieces, extended_segments(edit.extended, guid, portion));
            }
            continue;
        }
        add_copied(edit.pieces, p.offset, p.size);
    }
    return edit;
}

}  // namespace

image_edit slim(const psd::source& file, std::uint64_t share_block) {
    return slim_layout(file, read_structure(file), share_block);
}

image_edit slim(const std::vector<std::uint8_t>& file) {
    image_edit edit = slim(view_source(file));
    if (!edit.nothing_removed()) pieces_to_bytes(edit, file);
    return edit;
}

void verify(const psd::source& original, const image_edit& edit, const psd::source& written) {
    range_comparer compare(edit.share_block > 0);
    const reading before = read_for_check(original);
    const reading after = read_back(written, read_for_check, mismatch);
    if (before.others.size() != after.others.size() || before.others_before_main != after.others_before_main ||
        (before.has_extended && after.has_extended && before.others_before_extended != after.others_before_extended))
        mismatch("the segment sequence changed");
    run_comparer others(compare, original, written);
    for (std::size_t i = 0; i < before.others.size(); ++i) {
        const auto& a = before.others[i];
        const auto& b = after.others[i];
        if (a.second != b.second || !others.add(a.first, b.first, a.second))
            mismatch("a segment or the image data changed");
    }
    if (!others.done()) mismatch("a segment or the image data changed");
    if (!after.has_main || after.packet != edit.packet) mismatch("the XMP packet is not the edited one");
    if (before.has_extended != after.has_extended) mismatch("the extended XMP was lost or added");
    if (after.has_extended) {
        if (after.extended != edit.extended) mismatch("the extended XMP packet is not the edited one");
        if (after.extended != before.extended &&
            after.guid != md5_hex_upper(after.extended.data(), after.extended.size()))
            mismatch("the extended XMP packet is not named by its digest");
    }
}

void verify(const std::vector<std::uint8_t>& original, const image_edit& edit,
            const std::vector<std::uint8_t>& written) {
    verify(view_source(original), edit, view_source(written));
}

}  // namespace formats::jpeg
