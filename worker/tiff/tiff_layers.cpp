#include "tiff/tiff_layers.h"

#include "psd/document.h"
#include "psd/source.h"
#include "psd/structure.h"
#include "base/failure.h"
#include "documents/signature.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace formats::tiff_layers {

namespace {

constexpr char signature_text[] = "Adobe Photoshop Document Data Block";
constexpr std::size_t signature_size = sizeof(signature_text);  // with its NUL

[[noreturn]] void mismatch(const std::string& what) {
    throw slim::failure(slim::failure_kind::verify, "the cleaned TIFF layer data differs from the original: " + what);
}

int length_width(int version) { return version == 2 ? 8 : 4; }

// Where the blocks start in the document around them: the header, the lengths of the colour mode
// data and the image resources, the section's length, its layer info's, its global mask's.
std::size_t blocks_at(int version) { return 26 + 4 + 4 + 2 * std::size_t(length_width(version)) + 4; }

void put(psd::bytes& out, std::uint64_t v, int width) {
    for (int i = width - 1; i >= 0; --i) out.push_back(std::uint8_t(v >> (8 * i)));
}

// A document's sections up to where its blocks start, for blocks of `size` bytes. Of its header the
// codec reads only the version for them; the rest says one pixel of 8-bit RGB.
psd::bytes wrapping(std::uint64_t size, int version) {
    psd::bytes out;
    const int w = length_width(version);
    out.reserve(blocks_at(version));
    for (const char c : {'8', 'B', 'P', 'S'}) out.push_back(std::uint8_t(c));
    put(out, std::uint64_t(version), 2);
    put(out, 0, 6);
    put(out, 3, 2);  // channels
    put(out, 1, 4);  // height
    put(out, 1, 4);  // width
    put(out, 8, 2);  // depth
    put(out, 3, 2);  // RGB
    put(out, 0, 4);  // colour mode data
    put(out, 0, 4);  // image resources
    put(out, std::uint64_t(w) + 4 + size, w);
    put(out, 0, w);  // layer info: the layers are in the blocks
    put(out, 0, 4);  // global layer mask info
    return out;
}

// A document that holds nothing but the blocks: its sections up to them in memory, then the blocks
// read where they are (in the TIFF file, which must outlive it). Parsing it reads the structure of
// the blocks, not the pixels of the layers they hold.
class wrapped_source final : public psd::source {
public:
    wrapped_source(psd::bytes head, const psd::source& file, std::uint64_t offset, std::uint64_t size)
        : head_(std::move(head)), file_(file), offset_(offset), size_(size) {}
    std::uint64_t size() const override { return head_.size() + size_; }

protected:
    void read_unchecked(std::uint64_t offset, void* dst, std::size_t n) const override {
        auto* out = static_cast<std::uint8_t*>(dst);
        if (offset < head_.size()) {
            const std::size_t k = std::min<std::size_t>(n, std::size_t(head_.size() - offset));
            std::memcpy(out, head_.data() + offset, k);
            out += k;
            n -= k;
            offset += k;
        }
        if (n > 0) file_.read(offset_ + (offset - head_.size()), out, n);
    }

private:
    psd::bytes head_;
    const psd::source& file_;
    std::uint64_t offset_;
    std::uint64_t size_;
};

struct wrapped {
    int version = 1;
    std::shared_ptr<const psd::source> source;
    std::shared_ptr<const psd::bytes> bytes;  // the source's bytes, read only where they are compared
    psd::document_structure structure;
};

// The blocks as a PSD's or else as a PSB's: the first reading that takes them to the end of the
// value, with nothing after the last block but zeros.
wrapped read_blocks(const psd::source& file, std::uint64_t offset, std::uint64_t size) {
    std::string why = "its blocks do not read to its end";
    for (const int version : {1, 2}) {
        if (version == 1 && size > 0xFFFFFFFFu - 8) continue;
        wrapped w;
        w.version = version;
        w.source = std::make_shared<const wrapped_source>(wrapping(size, version), file, offset, size);
        try {
            const psd::source& src = *w.source;
            w.structure = psd::parse_document(src);
            if (psd::is_zero_range(src, w.structure.global_blocks.tail, src.size())) return w;
            why = "its blocks do not read to its end";
        } catch (const psd::format_error& e) {
            why = e.what();
        }
    }
    throw psd::format_error("TIFF layer data: " + why);
}

bool same(const psd::bytes& a, std::uint64_t a_at, std::uint64_t a_end, const psd::bytes& b, std::uint64_t b_at,
          std::uint64_t b_end) {
    return a_at <= a_end && b_at <= b_end && a_end <= a.size() && b_end <= b.size() && a_end - a_at == b_end - b_at &&
           std::equal(a.begin() + std::ptrdiff_t(a_at), a.begin() + std::ptrdiff_t(a_end),
                      b.begin() + std::ptrdiff_t(b_at));
}

bool zeros(const psd::bytes& b, std::uint64_t at, std::uint64_t end) {
    return at <= end && end <= b.size() &&
           std::all_of(b.begin() + std::ptrdiff_t(at), b.begin() + std::ptrdiff_t(end),
                       [](std::uint8_t x) { return x == 0; });
}

// Padding that changed length with what it pads holds zeros; otherwise it is as it was.
bool same_padding(const psd::bytes& a, std::uint64_t a_at, std::uint64_t a_end, const psd::bytes& b,
                  std::uint64_t b_at, std::uint64_t b_end) {
    return same(a, a_at, a_end, b, b_at, b_end) || zeros(b, b_at, b_end);
}

// One linked-file entry: byte for byte, or, where its embedded document was stored back, the
// same but for that document, its size and the entry's length and padding.
void compare_entry(const psd::bytes& a, const psd::linked_entry& e, const psd::bytes& b, const psd::linked_entry& f) {
    if (e.info.type != f.info.type || e.info.id != f.info.id || e.info.readable != f.info.readable)
        mismatch("a linked file entry changed");
    if (same(a, e.start, e.end, b, f.start, f.end)) return;
    if (!e.info.readable || !e.info.embedded() || !e.info.is_photoshop || !f.info.is_photoshop)
        mismatch("a linked file entry that holds no embedded document changed");
    if (!same(a, e.body(), e.data_size_field, b, f.body(), f.data_size_field) ||
        !same(a, e.data_size_field + 8, e.data_offset, b, f.data_size_field + 8, f.data_offset) ||
        !same(a, e.data_end(), e.body_end(), b, f.data_end(), f.body_end()) ||
        !same_padding(a, e.body_end(), e.end, b, f.body_end(), f.end))
        mismatch("a linked file entry changed outside its embedded document");
}

// The cleaned blocks against the original's: the same blocks in the same order, each byte for
// byte but the linked-file blocks, whose entries may differ only as compare_entry allows; the same
// layers; the same bytes after the last block.
void compare(const wrapped& before, const psd::bytes& b, const psd::document_structure& t) {
    const psd::bytes& a = *before.bytes;
    const psd::document_structure& s = before.structure;
    if (t.layer_section.begin != s.layer_section.begin || t.layer_section.end != b.size())
        mismatch("the blocks moved");
    const std::vector<psd::tagged_block>& x = s.global_blocks.blocks;
    const std::vector<psd::tagged_block>& y = t.global_blocks.blocks;
    if (x.size() != y.size() || s.linked.size() != t.linked.size()) mismatch("the blocks changed");
    std::size_t k = 0;  // the next linked entry
    for (std::size_t i = 0; i < x.size(); ++i) {
        const psd::tagged_block& p = x[i];
        const psd::tagged_block& q = y[i];
        if (p.signature != q.signature || p.key != q.key || p.length_width != q.length_width)
            mismatch("block '" + p.key.str() + "' changed");
        if (!psd::is_linked_file_block(p.key)) {
            if (!same(a, p.start, p.end, b, q.start, q.end)) mismatch("block '" + p.key.str() + "' changed");
            continue;
        }
        if (!same(a, p.start, p.length_field(), b, q.start, q.length_field()))
            mismatch("block '" + p.key.str() + "' changed");
        std::uint64_t at_a = p.data_offset;
        std::uint64_t at_b = q.data_offset;
        for (; k < s.linked.size() && s.linked[k].block_index == i; ++k) {
            const psd::linked_entry& e = s.linked[k];
            const psd::linked_entry& f = t.linked[k];
            if (f.block_index != i || !same(a, at_a, e.start, b, at_b, f.start)) mismatch("the linked files changed");
            compare_entry(a, e, b, f);
            at_a = e.end;
            at_b = f.end;
        }
        if (!same(a, at_a, p.data_end(), b, at_b, q.data_end()) ||
            !same_padding(a, p.data_end(), p.end, b, q.data_end(), q.end))
            mismatch("block '" + p.key.str() + "' changed");
    }
    if (k != t.linked.size() || !same(a, s.global_blocks.tail, a.size(), b, t.global_blocks.tail, b.size()))
        mismatch("the bytes after the blocks changed");
    if (s.layers.size() != t.layers.size() ||
        !std::equal(s.layers.begin(), s.layers.end(), t.layers.begin(), [](const psd::layer& l, const psd::layer& m) {
            return slim::layer_signature_of(l) == slim::layer_signature_of(m);
        }))
        mismatch("the layers changed");
}

}  // namespace

bool has_signature(const std::uint8_t* data, std::size_t size) {
    return size >= signature_size && std::memcmp(data, signature_text, signature_size) == 0;
}

cleaned_layers clean(const psd::source& file, std::uint64_t offset, std::uint64_t size, std::set<std::string>& seen,
                     const slim::report_fn& report) {
    std::uint8_t head[signature_size] = {};
    if (size >= signature_size) file.read(offset, head, signature_size);
    if (!has_signature(head, std::size_t(std::min<std::uint64_t>(size, signature_size))))
        throw psd::format_error("TIFF layer data does not start with \"" + std::string(signature_text) + "\"");
    wrapped before = read_blocks(file, offset + signature_size, size - signature_size);
    const std::unique_ptr<psd::document> document = psd::document::open_source(before.source);

    // The objects visited here count as seen for the rest of the file only when this cleaning stands.
    std::set<std::string> visited = seen;
    cleaned_layers out;
    out.result = slim::clean_document(*document, true, visited, 0, report, 0);
    if (out.result.nothing_removed()) {
        seen = std::move(visited);
        return out;
    }
    const auto saved = std::make_shared<const psd::bytes>(document->save_bytes());
    auto original = std::make_shared<psd::bytes>(std::size_t(before.source->size()));
    before.source->read(0, original->data(), original->size());
    before.bytes = std::move(original);
    compare(before, *saved, psd::parse_document(*psd::make_memory_source(saved)));
    const std::size_t at = blocks_at(before.version);
    if (saved->size() - at >= size - signature_size)
        throw psd::format_error("the cleaned TIFF layer data is not shorter");
    out.value.assign(signature_text, signature_text + signature_size);
    out.value.insert(out.value.end(), saved->begin() + std::ptrdiff_t(at), saved->end());
    seen = std::move(visited);
    return out;
}

cleaned_layers clean(const std::uint8_t* data, std::size_t size, std::set<std::string>& seen,
                     const slim::report_fn& report) {
    const auto bytes = std::make_shared<const psd::bytes>(data, data + size);
    return clean(*psd::make_memory_source(bytes), 0, size, seen, report);
}

}  // namespace formats::tiff_layers
