#include "tiff/tiff.h"

#include "container/pieces.h"
#include "container/read_back.h"
#include "tiff/tiff_layers.h"
#include "psd/document.h"
#include "psd/file_io.h"
#include "psd/source.h"
#include "base/failure.h"
#include "base/messages.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <iterator>
#include <map>
#include <set>
#include <string>

namespace formats::tiff {

namespace {

[[noreturn]] void bad(const std::string& what) { throw psd::format_error("TIFF: " + what); }

[[noreturn]] void mismatch(const std::string& what) {
    throw slim::failure(slim::failure_kind::verify, "the rewritten TIFF differs from the original: " + what);
}

constexpr std::uint16_t xmp_tag = 700;
// More directories than any real file holds; a bound on what a hostile one makes us read.
constexpr std::size_t max_directories = 65536;

enum class directory_kind { image, exif, gps, interop };

// The size of one value of each type; 0 for a type this reader does not know.
std::uint64_t type_size(std::uint16_t type) {
    switch (type) {
    case 1: case 2: case 6: case 7: return 1;  // BYTE, ASCII, SBYTE, UNDEFINED
    case 3: case 8: return 2;                  // SHORT, SSHORT
    case 4: case 9: case 11: case 13: return 4;  // LONG, SLONG, FLOAT, IFD
    case 5: case 10: case 12: case 16: case 17: case 18: return 8;  // RATIONAL, SRATIONAL, DOUBLE, LONG8, SLONG8, IFD8
    default: return 0;
    }
}

bool is_blob_type(std::uint16_t type) { return type == 1 || type == 7; }  // BYTE, UNDEFINED
bool is_unsigned_integer(std::uint16_t type) { return type == 3 || type == 4 || type == 13 || type == 16 || type == 18; }

// BYTE or UNDEFINED values known to hold no offsets, so that they may move: the XMP packet, IPTC,
// Photoshop's image resources and layer data, the ICC profile, Windows' own text tags; in the
// EXIF, GPS and Interoperability directories their versions, texts and patterns.
bool free_of_offsets(directory_kind kind, std::uint16_t tag) {
    switch (kind) {
    case directory_kind::image:
        return tag == xmp_tag || tag == 33723 || tag == 34377 || tag == 34675 || tag == 37724 ||
               (tag >= 40091 && tag <= 40095);
    case directory_kind::exif:
        return tag == 36864 || tag == 37121 || tag == 37510 || tag == 40960 || tag == 41728 || tag == 41729 ||
               tag == 41730 || tag == 41995 || tag == 42016;
    case directory_kind::gps:
        return tag == 0 || tag == 27 || tag == 28;
    case directory_kind::interop:
        return tag == 2;
    }
    return false;
}

// Tags whose values are offsets of blocks, and the tag that gives each block's byte count (0: not
// given; the block is then taken as empty, which only matters for where it starts).
struct offset_tag {
    std::uint16_t tag;
    std::uint16_t counts;
    bool movable;      // what they point at holds no offsets of its own
    const char* name;  // of the tag, then of one of its blocks
    const char* block;
};
constexpr offset_tag offset_tags[] = {
    {273, 279, true, "StripOffsets", "a strip"},
    {324, 325, true, "TileOffsets", "a tile"},
    {288, 289, true, "FreeOffsets", "a free block"},
    {513, 514, false, "JPEGInterchangeFormat", "an old-style JPEG stream"},
    {519, 0, false, "JPEGQTables", "an old-style JPEG table"},
    {520, 0, false, "JPEGDCTables", "an old-style JPEG table"},
    {521, 0, false, "JPEGACTables", "an old-style JPEG table"},
};

const offset_tag* find_offset_tag(std::uint16_t tag) {
    for (const offset_tag& t : offset_tags)
        if (t.tag == tag) return &t;
    return nullptr;
}

// Tags that point at directories, and the kind of directory they point at.
bool directory_pointer(std::uint16_t tag, std::uint16_t type, directory_kind& kind) {
    if (tag == 34665) kind = directory_kind::exif;
    else if (tag == 34853) kind = directory_kind::gps;
    else if (tag == 40965) kind = directory_kind::interop;
    else if (tag == 330 || type == 13 || type == 18) kind = directory_kind::image;
    else return false;
    return true;
}

std::uint64_t get(const psd::source& f, std::uint64_t at, int width, bool big_endian) {
    std::uint8_t bytes[8];
    f.read(at, bytes, std::size_t(width));
    std::uint64_t v = 0;
    for (int i = 0; i < width; ++i) {
        const std::uint64_t b = bytes[i];
        v |= big_endian ? b << (8 * (width - 1 - i)) : b << (8 * i);
    }
    return v;
}

void put(std::uint8_t* at, int width, std::uint64_t v, bool big_endian) {
    for (int i = 0; i < width; ++i) {
        const int shift = big_endian ? 8 * (width - 1 - i) : 8 * i;
        at[i] = static_cast<std::uint8_t>(v >> shift);
    }
}

// The value at [offset, offset + size) of f, in memory.
std::vector<std::uint8_t> read_value(const psd::source& f, std::uint64_t offset, std::uint64_t size) {
    std::vector<std::uint8_t> value(static_cast<std::size_t>(size));
    f.read(offset, value.data(), value.size());
    return value;
}

// A stored offset: where it is, how wide, and what it points at.
struct field {
    std::uint64_t at = 0;
    int width = 0;
    std::uint64_t value = 0;
    std::size_t container = 0;  // the extent it is stored in (in layout::extents)
};

// A stretch of the file something points at.
struct extent {
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    bool movable = true;
    bool holds_offsets = false;  // the header, a directory, a value of offsets
    std::string what;
};

struct entry {
    std::uint16_t tag = 0;
    std::uint16_t type = 0;
    std::uint64_t count = 0;
    std::uint64_t count_at = 0;  // where the count is stored
    std::uint64_t value_at = 0;  // where the value's bytes are: in the entry or away from it
    std::uint64_t size = 0;      // of the value
    bool out_of_line = false;
    std::size_t extent = 0;      // of the value stored apart, or else of the directory
};

struct directory {
    std::uint64_t offset = 0;
    directory_kind kind = directory_kind::image;
    std::vector<entry> entries;
    std::uint64_t next = 0;
};

// A value an edit may replace, stored away from its entry in an image directory: an XMP packet,
// or Photoshop's layer data.
struct replaceable {
    std::uint16_t tag = 0;
    std::size_t ordinal = 0;  // among the values of its tag, in reading order
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    std::uint64_t count_at = 0;
    std::size_t extent = 0;     // its index in layout::extents
    std::size_t directory = 0;  // the extent of the directory that holds its entry
};

struct layout {
    bool big_endian = false;
    bool big = false;  // BigTIFF
    int offset_width = 4;
    std::uint64_t inline_size = 4;
    std::vector<directory> directories;
    std::vector<field> fields;    // every stored offset, in reading order
    std::vector<extent> extents;  // everything they point at
    std::vector<replaceable> values;  // in reading order
    std::size_t packets = 0;          // of them, XMP packets
    std::size_t layer_data = 0;       // and layer data
};

class reader {
public:
    explicit reader(const psd::source& file) : f_(file) {}

    layout read() {
        const std::uint64_t n = f_.size();
        std::uint8_t head[4] = {};
        if (n >= sizeof head) f_.read(0, head, sizeof head);
        if (!has_signature(head, std::size_t(std::min<std::uint64_t>(n, sizeof head)))) bad("no TIFF header");
        l_.big_endian = head[0] == 'M';
        l_.big = get(f_, 2, 2, l_.big_endian) == 43;
        std::uint64_t first_at = 4;
        if (l_.big) {
            if (n < 16) bad("the file ends inside its header");
            if (get(f_, 4, 2, l_.big_endian) != 8 || get(f_, 6, 2, l_.big_endian) != 0)
                bad("the BigTIFF header gives an offset size other than 8");
            l_.offset_width = 8;
            l_.inline_size = 8;
            first_at = 8;
        }
        if (n < first_at + l_.offset_width) bad("the file ends inside its header");
        l_.extents.push_back({0, first_at + l_.offset_width, true, true, "the header"});
        const std::uint64_t first = offset_at(first_at, 0);
        if (first == 0) bad("the file has no image directory");
        enqueue(first, directory_kind::image);
        while (!queue_.empty()) {
            const auto [offset, kind] = queue_.front();
            queue_.pop_front();
            read_directory(offset, kind);
        }
        return std::move(l_);
    }

private:
    const psd::source& f_;
    layout l_;
    std::deque<std::pair<std::uint64_t, directory_kind>> queue_;
    std::set<std::uint64_t> seen_;
    std::map<std::uint64_t, std::uint64_t> directory_ends_;  // by start

    // Every stored offset takes bytes of its own in a sound file; more offsets than the file has
    // pairs of bytes means offsets were read twice over from the same bytes.
    void add_field(std::uint64_t at, int width, std::uint64_t value, std::size_t container) {
        if (l_.fields.size() >= f_.size() / 2) bad("offsets are read more than once from the same bytes");
        l_.fields.push_back({at, width, value, container});
    }

    std::uint64_t offset_at(std::uint64_t at, std::size_t container) {
        const std::uint64_t v = get(f_, at, l_.offset_width, l_.big_endian);
        add_field(at, l_.offset_width, v, container);
        return v;
    }

    // Directories never share bytes in a sound file; this also bounds the entries read to what
    // the file holds.
    void claim_directory(std::uint64_t offset, std::uint64_t size) {
        const auto after = directory_ends_.lower_bound(offset);
        if (after != directory_ends_.end() && after->first < offset + size) bad("two directories overlap");
        if (after != directory_ends_.begin() && std::prev(after)->second > offset) bad("two directories overlap");
        directory_ends_.emplace(offset, offset + size);
    }

    std::size_t add_extent(std::uint64_t offset, std::uint64_t size, bool movable, std::string what,
                           bool holds_offsets = false) {
        if (!fits(offset, size, f_.size())) bad(what + " runs past the end of the file");
        l_.extents.push_back({offset, size, movable, holds_offsets, std::move(what)});
        return l_.extents.size() - 1;
    }

    void enqueue(std::uint64_t offset, directory_kind kind) {
        if (offset == 0) return;
        if (!seen_.insert(offset).second) bad("two links lead to the same directory (a loop or a shared one)");
        if (seen_.size() > max_directories) bad("the file holds too many directories");
        queue_.emplace_back(offset, kind);
    }

    std::vector<std::uint64_t> values(const entry& e) const {
        std::vector<std::uint64_t> out;
        const int width = static_cast<int>(type_size(e.type));
        out.reserve(std::size_t(e.count));
        for (std::uint64_t i = 0; i < e.count; ++i) out.push_back(get(f_, e.value_at + i * width, width, l_.big_endian));
        return out;
    }

    void read_directory(std::uint64_t offset, directory_kind kind) {
        const std::uint64_t n = f_.size();
        const std::uint64_t count_width = l_.big ? 8 : 2;
        const std::uint64_t entry_size = l_.big ? 20 : 12;
        if (!fits(offset, count_width, n)) bad("a directory lies past the end of the file");
        const std::uint64_t entries = get(f_, offset, int(count_width), l_.big_endian);
        if (entries > (n - offset - count_width) / entry_size) bad("a directory runs past the end of the file");
        const std::uint64_t next_at = offset + count_width + entries * entry_size;
        const std::size_t own = add_extent(offset, count_width + entries * entry_size + l_.offset_width, true,
                                           "a directory", true);
        claim_directory(offset, count_width + entries * entry_size + l_.offset_width);

        directory d;
        d.offset = offset;
        d.kind = kind;
        for (std::uint64_t i = 0; i < entries; ++i) {
            const std::uint64_t at = offset + count_width + i * entry_size;
            entry e;
            e.tag = static_cast<std::uint16_t>(get(f_, at, 2, l_.big_endian));
            e.type = static_cast<std::uint16_t>(get(f_, at + 2, 2, l_.big_endian));
            e.count_at = at + 4;
            e.count = get(f_, at + 4, l_.big ? 8 : 4, l_.big_endian);
            const std::uint64_t value_field = at + (l_.big ? 12 : 8);
            const std::uint64_t unit = type_size(e.type);
            if (unit == 0) bad("tag " + std::to_string(e.tag) + " has an unknown type (" + std::to_string(e.type) + ")");
            if (e.count > n / unit) bad("the value of tag " + std::to_string(e.tag) + " runs past the end of the file");
            e.size = e.count * unit;
            e.out_of_line = e.size > l_.inline_size;
            e.value_at = value_field;
            e.extent = own;
            if (e.out_of_line) {
                e.value_at = offset_at(value_field, own);
                const bool movable = !is_blob_type(e.type) || free_of_offsets(kind, e.tag);
                std::string what = "the value of tag " + std::to_string(e.tag);
                if (!movable) what += e.tag == 37500 ? " (a MakerNote)" : " (a private block)";
                directory_kind unused = kind;
                const bool offsets = find_offset_tag(e.tag) || directory_pointer(e.tag, e.type, unused);
                e.extent = add_extent(e.value_at, e.size, movable, what, offsets);
                if ((e.tag == xmp_tag || e.tag == tiff_layers::tag) && kind == directory_kind::image &&
                    is_blob_type(e.type)) {
                    std::size_t& ordinal = e.tag == xmp_tag ? l_.packets : l_.layer_data;
                    l_.values.push_back({e.tag, ordinal++, e.value_at, e.size, e.count_at, e.extent, own});
                }
            }
            d.entries.push_back(e);
        }
        d.next = offset_at(next_at, own);

        // The offsets the values hold, and what they point at.
        for (const entry& e : d.entries) {
            directory_kind points_to = directory_kind::image;
            const offset_tag* t = find_offset_tag(e.tag);
            const bool directories = directory_pointer(e.tag, e.type, points_to);
            if (!t && !directories) continue;
            if (!is_unsigned_integer(e.type))
                bad("tag " + std::to_string(e.tag) + " holds offsets in a type that cannot hold them");
            const int width = static_cast<int>(type_size(e.type));
            const std::vector<std::uint64_t> offsets = values(e);
            for (std::uint64_t i = 0; i < e.count; ++i)
                add_field(e.value_at + i * width, width, offsets[std::size_t(i)], e.extent);
            if (directories) {
                for (const std::uint64_t o : offsets) enqueue(o, points_to);
                continue;
            }
            std::vector<std::uint64_t> sizes(offsets.size(), 0);
            if (t->counts != 0) {
                const auto c = std::find_if(d.entries.begin(), d.entries.end(),
                                            [&](const entry& x) { return x.tag == t->counts; });
                if (c == d.entries.end() || c->count != e.count || !is_unsigned_integer(c->type))
                    bad(std::string(t->name) + " comes without byte counts to match");
                sizes = values(*c);
            }
            for (std::size_t i = 0; i < offsets.size(); ++i) add_extent(offsets[i], sizes[i], t->movable, t->block);
        }
        enqueue(d.next, kind);
        l_.directories.push_back(std::move(d));
    }
};

layout read_layout(const psd::source& file) { return reader(file).read(); }

// One value replaced (a packet, layer data): the old value's place and size, the new value's size,
// and how far everything after the old value moves back.
struct cut {
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    std::uint64_t new_size = 0;
    std::uint64_t shift = 0;
    std::size_t value = 0;  // index in layout::values
};

// Where a byte or an offset of the original lands in the new file. Nothing points strictly inside
// a cut (check_cut makes sure).
std::uint64_t moved(std::uint64_t o, const std::vector<cut>& cuts) {
    std::uint64_t back = 0;
    for (const cut& c : cuts)
        if (o >= c.offset + c.size) back += c.shift;
    return o - back;
}

std::uint64_t alignment(const layout& l) { return l.big ? 8 : 4; }

// Whether a block that must keep its place lies after the cut.
bool pinned_after(const layout& l, const cut& c) {
    return std::any_of(l.extents.begin(), l.extents.end(),
                       [&](const extent& e) { return !e.movable && e.offset >= c.offset + c.size; });
}

std::string name_of(const replaceable& v) { return v.tag == xmp_tag ? "an XMP packet" : "the layer data"; }

// Nothing may reach into the old value but its own entry.
void check_cut(const layout& l, const cut& c) {
    const std::uint64_t end = c.offset + c.size;
    const replaceable& v = l.values[c.value];
    for (std::size_t i = 0; i < l.extents.size(); ++i) {
        if (i == v.extent) continue;
        const extent& e = l.extents[i];
        const bool overlaps = e.size == 0 ? (e.offset > c.offset && e.offset < end)
                                          : (e.offset < end && e.offset + e.size > c.offset);
        if (overlaps) bad(e.what + " overlaps " + name_of(v));
    }
    for (const field& f : l.fields)
        if (f.value > c.offset && f.value < end) bad("an offset points inside " + name_of(v));
}

// The bytes the edit gives a value, or nullptr when it leaves the value as it is (layer data, when
// the edit did not clean it: empty in the edit).
const std::vector<std::uint8_t>* new_value(const replaceable& v, const image_edit& edit) {
    const std::vector<std::vector<std::uint8_t>>& list = v.tag == xmp_tag ? edit.packets : edit.layers;
    if (v.ordinal >= list.size() || (v.tag != xmp_tag && list[v.ordinal].empty())) return nullptr;
    return &list[v.ordinal];
}

bool holds(const psd::source& file, const replaceable& v, const std::vector<std::uint8_t>& bytes) {
    if (bytes.size() != v.size || !fits(v.offset, v.size, file.size())) return false;
    if (file.memory()) return std::equal(bytes.begin(), bytes.end(), file.memory() + v.offset);
    return read_value(file, v.offset, v.size) == bytes;
}

// The layer data with its embedded documents cleaned, or nothing when it stays as it is. Layer data
// that cannot be cleaned safely is kept, and said so, like an embedded object in a document.
std::vector<std::uint8_t> clean_layer_data(const psd::source& file, const replaceable& v, std::set<std::string>& seen,
                                           const slim::report_fn& report, image_edit& edit) {
    try {
        tiff_layers::cleaned_layers c = tiff_layers::clean(file, v.offset, v.size, seen, report);
        edit.removed += c.result.removed;
        edit.embedded += c.result.changed;
        edit.entries.ancestors += c.result.ancestors;
        edit.entries.history_entries += c.result.history_entries;
        return std::move(c.value);
    } catch (...) {
        const slim::failure f = slim::describe_failure(std::current_exception());
        slim::log_line(report,
                       slim::text_of(slim::message::embedded_skipped, {"TIFF ImageSourceData (37724)", f.what()}));
        return {};
    }
}

// A stored offset that is rewritten, and the count of a packet that changes, must lie in its own
// directory or value of offsets and in nothing else: rewriting it would change a strip, a packet
// or another value that shares its bytes.
void check_rewritten_fields(const layout& l, const std::vector<cut>& cuts) {
    struct span {
        std::uint64_t start;
        std::uint64_t end;
        std::size_t index;
    };
    std::vector<span> spans;
    for (std::size_t i = 0; i < l.extents.size(); ++i)
        if (l.extents[i].size > 0) spans.push_back({l.extents[i].offset, l.extents[i].offset + l.extents[i].size, i});
    std::sort(spans.begin(), spans.end(), [](const span& a, const span& b) { return a.start < b.start; });
    // The two furthest-reaching spans among the first k (by start), for every k.
    struct reach {
        span first{0, 0, 0};
        span second{0, 0, 0};
    };
    std::vector<reach> furthest(spans.size());
    for (std::size_t k = 0; k < spans.size(); ++k) {
        reach r = k > 0 ? furthest[k - 1] : reach{};
        if (spans[k].end > r.first.end) {
            r.second = r.first;
            r.first = spans[k];
        } else if (spans[k].end > r.second.end) {
            r.second = spans[k];
        }
        furthest[k] = r;
    }
    const auto check = [&](std::uint64_t at, int width, std::size_t container) {
        // The spans that start before the field's last byte and end after its first.
        const std::uint64_t last = at + std::uint64_t(width) - 1;
        const auto k = std::upper_bound(spans.begin(), spans.end(), last,
                                        [](std::uint64_t x, const span& s) { return x < s.start; }) -
                       spans.begin();
        if (k == 0) return;
        const reach& r = furthest[std::size_t(k - 1)];
        const span& other = r.first.index == container ? r.second : r.first;
        if (other.end > at) bad("an offset or count to rewrite shares its bytes with " + l.extents[other.index].what);
    };
    for (const field& f : l.fields)
        if (moved(f.value, cuts) != f.value) check(f.at, f.width, f.container);
    for (const cut& c : cuts) check(l.values[c.value].count_at, l.big ? 8 : 4, l.values[c.value].directory);
}

// A number written into the new file: where, how wide, and what.
struct patch {
    std::uint64_t at;
    int width;
    std::uint64_t value;
};

// The new file as pieces with every patch written over them, in the order given where two overlap.
// Patches that touch or overlap make one literal piece of the bytes they land on, so a table of
// offsets becomes one piece; the bytes around them stay pieces of the original.
std::vector<piece> patched(const std::vector<piece>& pieces, const psd::source& file, const std::vector<patch>& patches,
                           bool big_endian) {
    std::vector<std::uint64_t> starts(pieces.size() + 1, 0);
    for (std::size_t k = 0; k < pieces.size(); ++k) starts[k + 1] = starts[k] + pieces[k].size;
    const std::uint64_t total = starts.back();
    // Calls visit(piece, bytes to skip in it, bytes to take) for the new file's bytes [from, to).
    const auto each = [&](std::uint64_t from, std::uint64_t to, const auto& visit) {
        std::size_t k = std::size_t(std::upper_bound(starts.begin(), starts.end(), from) - starts.begin()) - 1;
        for (; from < to; ++k) {
            const std::uint64_t n = std::min(to, starts[k + 1]) - from;
            visit(pieces[k], from - starts[k], n);
            from += n;
        }
    };
    std::vector<piece> result;
    const auto keep = [&](std::uint64_t from, std::uint64_t to) {
        each(from, to, [&](const piece& p, std::uint64_t skip, std::uint64_t n) {
            if (p.copied) {
                result.push_back({true, p.from + skip, n, {}});
                return;
            }
            const auto begin = p.literal.begin() + std::ptrdiff_t(skip);
            result.push_back({false, 0, n, std::vector<std::uint8_t>(begin, begin + std::ptrdiff_t(n))});
        });
    };
    const auto read = [&](std::uint64_t from, std::uint64_t to, std::uint8_t* into) {
        each(from, to, [&](const piece& p, std::uint64_t skip, std::uint64_t n) {
            if (p.copied) file.read(p.from + skip, into, std::size_t(n));
            else std::memcpy(into, p.literal.data() + skip, std::size_t(n));
            into += n;
        });
    };
    std::vector<std::size_t> order(patches.size());
    for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return patches[a].at < patches[b].at; });
    std::uint64_t done = 0;
    for (std::size_t first = 0; first < order.size();) {
        const std::uint64_t start = patches[order[first]].at;
        std::uint64_t end = start + std::uint64_t(patches[order[first]].width);
        std::size_t last = first + 1;
        while (last < order.size() && patches[order[last]].at <= end) {
            end = std::max(end, patches[order[last]].at + std::uint64_t(patches[order[last]].width));
            ++last;
        }
        if (end > total) bad("an offset to rewrite lies past the end of the new file");
        keep(done, start);
        std::vector<std::uint8_t> bytes(std::size_t(end - start));
        read(start, end, bytes.data());
        std::vector<std::size_t> written(order.begin() + std::ptrdiff_t(first), order.begin() + std::ptrdiff_t(last));
        std::sort(written.begin(), written.end());
        for (const std::size_t k : written)
            put(bytes.data() + (patches[k].at - start), patches[k].width, patches[k].value, big_endian);
        result.push_back({false, 0, bytes.size(), std::move(bytes)});
        done = end;
        first = last;
    }
    keep(done, total);
    return result;
}

}  // namespace

bool has_signature(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return false;
    if (data[0] == 'I' && data[1] == 'I') return (data[2] == 42 || data[2] == 43) && data[3] == 0;
    if (data[0] == 'M' && data[1] == 'M') return data[2] == 0 && (data[3] == 42 || data[3] == 43);
    return false;
}

image_edit slim(const psd::source& file, bool deep, const slim::report_fn& report, std::uint64_t share_block) {
    const layout l = read_layout(file);
    image_edit edit;
    std::vector<cut> cuts;
    std::set<std::string> seen;  // the embedded objects visited, in the layer data of every directory
    for (std::size_t i = 0; i < l.values.size(); ++i) {
        const replaceable& v = l.values[i];
        if (v.tag != xmp_tag && !deep) continue;
        std::size_t new_size = 0;
        if (v.tag == xmp_tag) {
            std::vector<std::uint8_t> value = read_value(file, v.offset, v.size);
            slim::xmp_result cleaned = slim::clean_xmp_packet(value.data(), value.size());
            if (!cleaned.parsed) edit.packet_kept = true;
            if (cleaned.removed == 0) {
                edit.packets.push_back(std::move(value));
                continue;
            }
            edit.removed += cleaned.removed;
            edit.entries.ancestors += cleaned.entries.ancestors;
            edit.entries.history_entries += cleaned.entries.history_entries;
            new_size = cleaned.packet.size();
            edit.packets.push_back(std::move(cleaned.packet));
        } else {
            // Layer data is read only as far as cleaning it needs; kept, it stays empty in the edit.
            std::vector<std::uint8_t> cleaned = clean_layer_data(file, v, seen, report, edit);
            if (cleaned.empty()) {
                edit.layers.emplace_back();
                continue;
            }
            new_size = cleaned.size();
            edit.layers.push_back(std::move(cleaned));
        }
        if (new_size <= l.inline_size) bad("a cleaned value would be small enough to sit in its entry");
        cut c;
        c.offset = v.offset;
        c.size = v.size;
        c.new_size = new_size;
        c.value = i;
        cuts.push_back(c);
    }
    if (edit.nothing_removed()) {
        edit.packets.clear();
        edit.layers.clear();
        return edit;
    }
    std::sort(cuts.begin(), cuts.end(), [](const cut& a, const cut& b) { return a.offset < b.offset; });
    // What follows a cut moves by whole blocks where the new file is to share them with this one.
    const bool sharing = share_block > alignment(l) && share_block % alignment(l) == 0;
    const std::uint64_t step = sharing ? share_block : alignment(l);
    if (sharing) edit.share_block = share_block;
    for (cut& c : cuts) {
        check_cut(l, c);
        if (!pinned_after(l, c)) c.shift = (c.size - c.new_size) / step * step;
    }
    check_rewritten_fields(l, cuts);

    // The new file: the original's bytes, with each old value replaced by the new one and zeros up
    // to where the rest goes.
    std::vector<piece> pieces;
    const auto copy = [&](std::uint64_t from, std::uint64_t to) {
        if (to > from) pieces.push_back({true, from, to - from, {}});
    };
    std::uint64_t at = 0;
    for (const cut& c : cuts) {
        copy(at, c.offset);
        std::vector<std::uint8_t> value = *new_value(l.values[c.value], edit);
        value.resize(std::size_t(c.size - c.shift), 0);
        pieces.push_back({false, 0, value.size(), std::move(value)});
        at = c.offset + c.size;
    }
    copy(at, file.size());

    // Then every offset, and the counts of the new values, written where they landed.
    std::vector<patch> patches;
    patches.reserve(l.fields.size() + cuts.size());
    for (const field& f : l.fields) patches.push_back({moved(f.at, cuts), f.width, moved(f.value, cuts)});
    for (const cut& c : cuts)
        patches.push_back({moved(l.values[c.value].count_at, cuts), l.big ? 8 : 4, c.new_size});
    edit.pieces = patched(pieces, file, patches, l.big_endian);
    return edit;
}

image_edit slim(const std::vector<std::uint8_t>& file, bool deep, const slim::report_fn& report,
                std::uint64_t share_block) {
    const view_source source(file);
    image_edit edit = slim(source, deep, report, share_block);
    if (!edit.nothing_removed()) pieces_to_bytes(edit, file);
    return edit;
}

void verify(const psd::source& original, const image_edit& edit, const psd::source& written) {
    // Asking where the blocks lie flushes both files: only worth it where they were to be shared.
    range_comparer compare(edit.share_block > 0);
    const layout before = read_layout(original);
    const layout after = read_back(written, read_layout, mismatch);
    if (after.big_endian != before.big_endian || after.big != before.big) mismatch("the header changed");
    if (after.directories.size() != before.directories.size() || after.values.size() != before.values.size() ||
        after.fields.size() != before.fields.size())
        mismatch("the directories changed");
    if (edit.packets.size() != before.packets) mismatch("the edit does not match the file's XMP packets");
    if (!edit.layers.empty() && edit.layers.size() != before.layer_data)
        mismatch("the edit does not match the file's layer data");

    // The cuts, from where each changed value was and where it is now: what moved back between
    // two changed values was cut at the first; what the file lost in all, by the last.
    std::vector<cut> cuts;
    for (std::size_t i = 0; i < before.values.size(); ++i) {
        const replaceable& v = before.values[i];
        const std::vector<std::uint8_t>* value = new_value(v, edit);
        if (!value || holds(original, v, *value)) continue;
        cut c;
        c.offset = v.offset;
        c.size = v.size;
        c.new_size = value->size();
        c.value = i;
        cuts.push_back(c);
    }
    std::sort(cuts.begin(), cuts.end(), [](const cut& a, const cut& b) { return a.offset < b.offset; });
    if (written.size() > original.size()) mismatch("it is larger than the original");
    std::uint64_t total = original.size() - written.size();
    for (std::size_t k = 0; k < cuts.size(); ++k) {
        cut& c = cuts[k];
        if (c.new_size > c.size) mismatch("a value grew");
        if (k + 1 < cuts.size()) {
            const std::uint64_t here = c.offset - after.values[c.value].offset;
            const std::uint64_t there = cuts[k + 1].offset - after.values[cuts[k + 1].value].offset;
            if (after.values[c.value].offset > c.offset || after.values[cuts[k + 1].value].offset > cuts[k + 1].offset ||
                there < here)
                mismatch("the values moved the wrong way");
            c.shift = there - here;
        } else {
            c.shift = total;
        }
        if (c.shift > total) mismatch("the values moved further than the file shrank");
        total -= c.shift;
        if (c.shift > c.size - c.new_size || c.shift % alignment(before) != 0)
            mismatch("the data after a value moved by a wrong amount");
        if (c.shift > 0 && pinned_after(before, c)) mismatch("a block that must keep its place moved");
    }
    if (total != 0) mismatch("the file shrank by more than the values");

    for (std::size_t i = 0; i < before.directories.size(); ++i) {
        const directory& a = before.directories[i];
        const directory& b = after.directories[i];
        if (b.offset != moved(a.offset, cuts) || b.kind != a.kind || b.entries.size() != a.entries.size())
            mismatch("a directory moved or changed");
        for (std::size_t j = 0; j < a.entries.size(); ++j)
            if (a.entries[j].tag != b.entries[j].tag || a.entries[j].type != b.entries[j].type)
                mismatch("an entry changed");
    }
    for (std::size_t i = 0; i < before.fields.size(); ++i) {
        const field& a = before.fields[i];
        const field& b = after.fields[i];
        if (b.at != moved(a.at, cuts) || b.width != a.width || b.value != moved(a.value, cuts))
            mismatch("an offset was not moved with what it points at");
    }
    for (std::size_t i = 0; i < after.values.size(); ++i) {
        const replaceable& v = before.values[i];
        const replaceable& w = after.values[i];
        if (w.tag != v.tag) mismatch("an entry changed");
        const std::vector<std::uint8_t>* value = new_value(v, edit);
        const bool kept = value ? holds(written, w, *value)
                                : w.size == v.size && compare.same(original, v.offset, written, w.offset, v.size);
        if (!kept)
            mismatch(v.tag == xmp_tag ? "an XMP packet is not the edited one" : "the layer data is not the cleaned one");
    }

    // Every other byte of the original where it moved to: all but the offsets, the counts of the
    // changed values and the values themselves (whose place after the new value holds zeros).
    struct hole {
        std::uint64_t at;
        std::uint64_t size;
    };
    std::vector<hole> holes;
    for (const field& f : before.fields) holes.push_back({f.at, std::uint64_t(f.width)});
    for (const cut& c : cuts) {
        holes.push_back({before.values[c.value].count_at, std::uint64_t(before.big ? 8 : 4)});
        holes.push_back({c.offset, c.size});
        const std::uint64_t zeros_at = moved(c.offset, cuts) + c.new_size;
        const std::uint64_t zeros = c.size - c.shift - c.new_size;
        if (!fits(zeros_at, zeros, written.size())) mismatch("a value's place runs past the end");
        if (!psd::is_zero_range(written, zeros_at, zeros_at + zeros))
            mismatch("the bytes after a new value are not zeros");
    }
    std::sort(holes.begin(), holes.end(), [](const hole& a, const hole& b) { return a.at < b.at; });
    // The holes as disjoint stretches, in order.
    std::vector<hole> merged;
    for (const hole& h : holes) {
        if (!merged.empty() && h.at <= merged.back().at + merged.back().size)
            merged.back().size = std::max(merged.back().size, h.at + h.size - merged.back().at);
        else
            merged.push_back(h);
    }
    // Values, strips and tiles in full, whatever bytes they share with something else. One that
    // shares none with a hole is compared below with the bytes around it.
    for (std::size_t i = 0; i < before.extents.size(); ++i) {
        const extent& e = before.extents[i];
        if (e.holds_offsets || e.size == 0) continue;
        if (std::any_of(cuts.begin(), cuts.end(), [&](const cut& c) { return before.values[c.value].extent == i; })) continue;
        const auto next = std::lower_bound(merged.begin(), merged.end(), e.offset + e.size,
                                           [](const hole& h, std::uint64_t end) { return h.at < end; });
        if (next == merged.begin() || std::prev(next)->at + std::prev(next)->size <= e.offset) continue;
        if (!compare.same(original, e.offset, written, moved(e.offset, cuts), e.size)) mismatch(e.what + " changed");
    }
    std::uint64_t at = 0;
    const auto compare_to = [&](std::uint64_t end) {
        if (end <= at) return;
        if (!compare.same(original, at, written, moved(at, cuts), end - at))
            mismatch("bytes outside the edited values changed");
    };
    for (const hole& h : holes) {
        compare_to(h.at);
        at = std::max(at, h.at + h.size);
    }
    compare_to(original.size());
}


void verify(const std::vector<std::uint8_t>& original, const image_edit& edit,
            const std::vector<std::uint8_t>& written) {
    verify(view_source(original), edit, view_source(written));
}

}  // namespace formats::tiff
