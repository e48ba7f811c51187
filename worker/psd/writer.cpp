/*
 * Turns edits into patches over byte ranges of the source, then weaves the patches and the
 * untouched ranges between them into one ordered list of segments. The resource pass and the
 * linked-file pass each replace data, add up how much it grew or shrank, and carry that difference
 * outward to the length fields around it. Patch positions are offsets in the source, so the
 * document_structure must describe that same source. The finished segments are either streamed to
 * a sink or wrapped as a source that maps each read back onto them.
 */
#include "writer.h"

#include "checked.h"

#include <algorithm>
#include <limits>

namespace psd {

namespace {

// One replaced range of the source.
struct patch {
    // The range is half-open in the source's offsets; begin == end inserts without removing
    // anything.
    std::uint64_t begin = 0;
    std::uint64_t end = 0;
    std::vector<segment> replacement;
};

segment from_source(const std::shared_ptr<const source>& src, std::uint64_t offset, std::uint64_t size) {
    segment s;
    s.from = src;
    s.offset = offset;
    s.size = size;
    return s;
}

segment from_bytes(std::shared_ptr<const bytes> data) {
    segment s;
    s.size = data->size();
    s.data = std::move(data);
    return s;
}

segment from_bytes(bytes data) { return from_bytes(std::make_shared<const bytes>(std::move(data))); }

// Filled from the last byte back: 0x0102 in width 4 gives 00 00 01 02. Bits beyond the width are
// dropped silently, so a value that may not fit has to pass check_width first.
bytes big_endian(std::uint64_t value, int width) {
    bytes out(static_cast<std::size_t>(width));
    for (int i = width - 1; i >= 0; --i) {
        out[std::size_t(i)] = std::uint8_t(value & 0xFF);
        value >>= 8;
    }
    return out;
}

// Only a width of 4 needs the test, since an 8-byte field holds any std::uint64_t.
void check_width(std::uint64_t value, int width, const char* what) {
    if (width == 4 && value > std::numeric_limits<std::uint32_t>::max())
        throw format_error(std::string(what) + " too large for its length field");
}

// old + delta for a length that must stay representable.
std::uint64_t adjusted(std::uint64_t old_value, std::int64_t delta, const char* what) {
    if (delta < 0) {
        // Adding 1 before negating keeps the smallest std::int64_t from overflowing. For delta -5
        // this is -(-4) + 1 = 5.
        std::uint64_t shrink = std::uint64_t(-(delta + 1)) + 1;
        if (shrink > old_value) throw format_error(std::string("negative length in ") + what);
        return old_value - shrink;
    }
    return checked_add(old_value, std::uint64_t(delta), what);
}

std::int64_t signed_difference(std::uint64_t now, std::uint64_t before) {
    // The smaller value is subtracted from the larger, so the unsigned subtraction cannot wrap: 10
    // against 14 gives -4.
    return now >= before ? std::int64_t(now - before) : -std::int64_t(before - now);
}

patch length_patch(std::uint64_t field, int width, std::uint64_t value, const char* what) {
    check_width(value, width, what);
    patch p;
    p.begin = field;
    p.end = field + std::uint64_t(width);
    p.replacement.push_back(from_bytes(big_endian(value, width)));
    return p;
}

// New padding for a container whose length changes, keeping the file's convention: lengths
// padded to `align` stay padded to it; padding that follows no rule is kept as it was.
std::uint64_t repadded(std::uint64_t old_length, std::uint64_t old_padding, std::uint64_t new_length,
                       std::initializer_list<std::uint64_t> aligns) {
    // The first alignment that explains the old padding wins, so the order of aligns matters: with
    // {4, 2}, a length of 12 without padding counts as padded to 4, and a new length of 13 then
    // gets 3 bytes.
    for (std::uint64_t align : aligns)
        if (old_padding == padding_for(old_length, align)) return padding_for(new_length, align);
    return old_padding;
}

void add_resource_patches(const document_structure& s, const document_edits& edits, std::vector<patch>& patches) {
    if (edits.resources.empty()) return;
    std::int64_t delta = 0;
    for (const auto& [index, data] : edits.resources) {
        const image_resource& r = s.resources.resources.at(index);
        check_width(data->size(), 4, "image resource");
        // The padding byte follows the data but is not counted in the size field written below.
        std::uint64_t pad = (r.pads_to_even && data->size() % 2) ? 1 : 0;
        patch p;
        // The patch runs from the size field to the resource's end, so the old padding goes with
        // the old data.
        p.begin = r.size_field;
        p.end = r.end;
        p.replacement.push_back(from_bytes(big_endian(data->size(), 4)));
        p.replacement.push_back(from_bytes(data));
        if (pad) p.replacement.push_back(from_bytes(bytes(pad, 0)));
        // Both sides count the size field, the data and the padding. Five padded bytes in place of
        // eight give (4 + 5 + 1) - (4 + 8) = -2.
        delta += signed_difference(4 + data->size() + pad, r.end - r.size_field);
        patches.push_back(std::move(p));
    }
    // The section's length is patched once, after the loop, from the summed delta; a patch per
    // resource would hit the same field twice and be rejected as overlapping.
    std::uint64_t old_length = s.resources.end - s.resources.begin;
    patches.push_back(length_patch(s.resources.length_field, 4, adjusted(old_length, delta, "image resources section"),
                                   "image resources section"));
}

void add_linked_patches(const std::shared_ptr<const source>& src, const document_structure& s,
                        const document_edits& edits, std::vector<patch>& patches) {
    if (edits.linked.empty()) return;
    // Several edited entries can sit in one block, so their changes are summed by block and each
    // block's length field is patched once.
    std::map<std::size_t, std::int64_t> block_deltas;
    for (const auto& [index, data] : edits.linked) {
        const linked_entry& e = s.linked.at(index);
        const std::uint64_t data_size = data->size();
        // Only the data part of the entry changes: length 100 holding 60 bytes of data, given 75
        // new ones, becomes 40 + 75 = 115.
        std::uint64_t new_length = checked_add(e.length - e.info.data_size, data_size, "linked file entry");
        std::uint64_t old_padding = e.end - e.body_end();
        std::uint64_t new_padding = repadded(e.length, old_padding, new_length, {4});

        patch p;
        // The whole entry is rebuilt in file order: length, the bytes up to the data size field,
        // that field, the bytes between it and the data, the new data, the bytes after it, and
        // padding. What is not edited stays a range of src.
        p.begin = e.start;
        p.end = e.end;
        p.replacement.push_back(from_bytes(big_endian(new_length, 8)));
        p.replacement.push_back(from_source(src, e.body(), e.data_size_field - e.body()));
        p.replacement.push_back(from_bytes(big_endian(data_size, 8)));
        p.replacement.push_back(from_source(src, e.data_size_field + 8, e.data_offset - (e.data_size_field + 8)));
        // The new file is referenced, not loaded; the segment shares ownership of it until the
        // bytes are written.
        p.replacement.push_back(from_source(data, 0, data_size));
        p.replacement.push_back(from_source(src, e.data_end(), e.body_end() - e.data_end()));
        if (new_padding) p.replacement.push_back(from_bytes(bytes(new_padding, 0)));
        // The 8 is the entry's own length field, which its length does not count. In the example
        // above, with 1 byte of padding where there was none, the block grows by 124 - 108 = 16.
        block_deltas[e.block_index] += signed_difference(8 + new_length + new_padding, e.end - e.start);
        patches.push_back(std::move(p));
    }

    std::int64_t section_delta = 0;
    for (const auto& [index, delta] : block_deltas) {
        const tagged_block& b = s.global_blocks.blocks.at(index);
        std::uint64_t new_length = adjusted(b.length, delta, "linked file block");
        patches.push_back(length_patch(b.length_field(), b.length_width, new_length, "linked file block"));
        std::uint64_t new_padding = repadded(b.length, b.padding(), new_length, {4, 2});
        // The block's padding is a patch of its own because the entries before it are patched
        // separately. With no new padding the replacement is empty and the old bytes vanish; with
        // no old padding it is a pure insertion.
        if (new_padding != b.padding()) {
            patch p;
            p.begin = b.data_end();
            p.end = b.end;
            if (new_padding) p.replacement.push_back(from_bytes(bytes(new_padding, 0)));
            patches.push_back(std::move(p));
        }
        // The block's length leaves out its padding, but the section around it contains both, so
        // both changes count here.
        section_delta += delta + signed_difference(new_padding, b.padding());
    }
    const layer_mask_section& lm = s.layer_section;
    patches.push_back(length_patch(lm.length_field, lm.length_width,
                                   adjusted(lm.end - lm.begin, section_delta, "layer and mask section"),
                                   "layer and mask section"));
}

}  // namespace

std::vector<segment> build_segments(const std::shared_ptr<const source>& src, const document_structure& s,
                                    const document_edits& edits) {
    std::vector<patch> patches;
    add_resource_patches(s, edits, patches);
    add_linked_patches(src, s, edits, patches);
    // Patches were added by kind, not by position, while the loop below walks the source once from
    // front to back.
    std::sort(patches.begin(), patches.end(), [](const patch& a, const patch& b) { return a.begin < b.begin; });

    std::vector<segment> out;
    std::uint64_t pos = 0;
    for (patch& p : patches) {
        // A patch may begin exactly where the last one ended; beginning earlier would emit source
        // bytes twice or lose an edit.
        if (p.begin < pos) throw format_error("overlapping edits");
        if (p.begin > pos) out.push_back(from_source(src, pos, p.begin - pos));
        for (segment& seg : p.replacement)
            if (seg.size > 0) out.push_back(std::move(seg));
        pos = p.end;
    }
    // The rest after the last patch. Without edits this is the only segment and covers the whole
    // source.
    if (pos < src->size()) out.push_back(from_source(src, pos, src->size() - pos));
    return out;
}

std::uint64_t total_size(const std::vector<segment>& segments) {
    std::uint64_t total = 0;
    for (const segment& s : segments) total = checked_add(total, s.size, "document");
    return total;
}

void write_segments(const std::vector<segment>& segments, sink& out) {
    for (const segment& seg : segments) {
        // Segments made from bytes leave `from` null, so `data` has to be tested first.
        if (seg.data)
            out.write(seg.data->data(), seg.data->size());
        else
            seg.from->write_to(seg.offset, seg.size, out);
    }
}

namespace {

class segmented_source final : public source {
public:
    explicit segmented_source(std::vector<segment> segments) : segments_(std::move(segments)) {
        for (const segment& seg : segments_) {
            // Each start is the total before its segment is added: sizes 10, 5 and 20 give starts
            // 0, 10 and 15, and a size of 35.
            starts_.push_back(size_);
            size_ = checked_add(size_, seg.size, "document");
        }
    }

    std::uint64_t size() const override { return size_; }

    void write_to(std::uint64_t offset, std::uint64_t size, sink& out) const override {
        // Checked before the first piece goes out, so a bad range writes nothing. for_each_piece
        // relies on it: an offset past the end would make its subtraction wrap.
        if (!range_fits(offset, size, size_)) throw format_error("read past the end of the document");
        for_each_piece(offset, size, [&](const segment& seg, std::uint64_t inner, std::uint64_t n) {
            if (seg.data)
                out.write(seg.data->data() + inner, static_cast<std::size_t>(n));
            else
                seg.from->write_to(seg.offset + inner, n, out);
        });
    }

protected:
    // The range must already lie within size(); it is not tested here.
    void read_unchecked(std::uint64_t offset, void* dst, std::size_t n) const override {
        auto* out = static_cast<std::uint8_t*>(dst);
        for_each_piece(offset, n, [&](const segment& seg, std::uint64_t inner, std::uint64_t size) {
            if (seg.data)
                std::copy_n(seg.data->data() + inner, size, out);
            else
                seg.from->read(seg.offset + inner, out, static_cast<std::size_t>(size));
            out += size;
        });
    }

private:
    // Calls f(segment, offset inside it, length) for the pieces covering [offset, offset + size).
    template <typename F>
    void for_each_piece(std::uint64_t offset, std::uint64_t size, F&& f) const {
        // The segment holding offset is the one before the first start beyond it. With starts 0,
        // 10 and 15, reading 10 bytes at 12 begins in segment 1 at inner offset 2, takes 3 bytes,
        // then 7 from segment 2.
        std::size_t i = std::size_t(std::upper_bound(starts_.begin(), starts_.end(), offset) - starts_.begin());
        i = i == 0 ? 0 : i - 1;
        while (size > 0 && i < segments_.size()) {
            const segment& seg = segments_[i];
            const std::uint64_t inner = offset - starts_[i];
            const std::uint64_t n = std::min(size, seg.size - inner);
            if (n > 0) f(seg, inner, n);
            offset += n;
            size -= n;
            ++i;
        }
    }

    std::vector<segment> segments_;
    std::vector<std::uint64_t> starts_;
    std::uint64_t size_ = 0;
};

}  // namespace

std::shared_ptr<const source> make_segmented_source(std::vector<segment> segments) {
    return std::make_shared<segmented_source>(std::move(segments));
}

}  // namespace psd
