#include "document.h"

#include "checked.h"
#include "cursor.h"
#include "file_io.h"
#include "source.h"
#include "structure.h"
#include "writer.h"

namespace psd {

const char* layer_kind_name(layer_kind kind) {
    switch (kind) {
        case layer_kind::group:
            return "group";
        case layer_kind::pixel:
            return "pixel";
        case layer_kind::type:
            return "type";
        case layer_kind::shape:
            return "shape";
        case layer_kind::smart_object:
            return "smart_object";
        case layer_kind::adjustment:
            return "adjustment";
        case layer_kind::fill:
            return "fill";
    }
    return "pixel";
}

struct document::impl {
    std::shared_ptr<const source> src;
    document_structure structure;
    std::vector<linked_file> linked_view;  // entries as the caller sees them, edits included
    document_edits edits;

    explicit impl(std::shared_ptr<const source> s) : src(std::move(s)), structure(parse_document(*src)) {
        for (const linked_entry& e : structure.linked) linked_view.push_back(e.info);
    }

    // Index of the first "8BIM" resource with this id, or -1.
    long resource_index(std::uint16_t id) const {
        const auto& list = structure.resources.resources;
        for (std::size_t i = 0; i < list.size(); ++i)
            if (list[i].id == id && list[i].signature == "8BIM") return long(i);
        return -1;
    }

    // Index of the entry with this id, preferring an embedded one; -1 when there is none.
    long linked_index(const std::string& id, bool embedded_only) const {
        long first = -1;
        for (std::size_t i = 0; i < linked_view.size(); ++i) {
            if (linked_view[i].id != id) continue;
            if (linked_view[i].embedded() && linked_view[i].readable) return long(i);
            if (first < 0 && !embedded_only) first = long(i);
        }
        return first;
    }

    std::size_t embedded_index(const std::string& id) const {
        long i = linked_index(id, true);
        if (i < 0) throw format_error("no embedded file with identifier " + id);
        return std::size_t(i);
    }

    // The embedded file of an entry: the replacement when there is one, else its range here.
    std::shared_ptr<const source> embedded_source(std::size_t index) const {
        auto edited = edits.linked.find(index);
        if (edited != edits.linked.end()) return edited->second;
        const linked_entry& e = structure.linked[index];
        return make_window_source(src, e.data_offset, e.info.data_size);
    }

    void replace_embedded(std::size_t index, std::shared_ptr<const source> data) {
        linked_file& view = linked_view[index];
        view.data_size = data->size();
        view.is_photoshop = starts_like_photoshop(cursor(*data, 0, data->size(), "embedded file"));
        edits.linked[index] = std::move(data);
    }

    std::vector<segment> segments() const { return build_segments(src, structure, edits); }
};

document::document(std::unique_ptr<impl> p) : d(std::move(p)) {}
document::~document() = default;

std::unique_ptr<document> document::open_file(const std::string& path) {
    return std::unique_ptr<document>(new document(std::make_unique<impl>(open_file_source(path))));
}

std::unique_ptr<document> document::open_bytes(std::shared_ptr<const bytes> data) {
    return std::unique_ptr<document>(new document(std::make_unique<impl>(make_memory_source(std::move(data)))));
}

std::unique_ptr<document> document::open_source(std::shared_ptr<const source> src) {
    return std::unique_ptr<document>(new document(std::make_unique<impl>(std::move(src))));
}

std::unique_ptr<document> document::open_linked(const std::string& id) const {
    return std::unique_ptr<document>(new document(std::make_unique<impl>(d->embedded_source(d->embedded_index(id)))));
}

std::unique_ptr<document> document::open_saved() const {
    return std::unique_ptr<document>(new document(std::make_unique<impl>(make_segmented_source(d->segments()))));
}

const header& document::file_header() const { return d->structure.file_header; }

const std::vector<layer>& document::layers() const { return d->structure.layers; }

bool document::has_resource(std::uint16_t id) const { return d->resource_index(id) >= 0; }

std::optional<bytes> document::resource_data(std::uint16_t id) const {
    const std::optional<byte_view> view = resource_view(id);
    if (!view) return std::nullopt;
    return bytes(view->data, view->data + view->size);
}

std::optional<byte_view> document::resource_view(std::uint16_t id) const {
    long index = d->resource_index(id);
    if (index < 0) return std::nullopt;
    auto edited = d->edits.resources.find(std::size_t(index));
    if (edited != d->edits.resources.end()) return byte_view{edited->second->data(), edited->second->size(), edited->second};
    const image_resource& r = d->structure.resources.resources[std::size_t(index)];
    const std::size_t size = static_cast<std::size_t>(r.size);
    if (const std::uint8_t* memory = d->src->memory()) {
        if (!range_fits(r.data_offset, size, d->src->size())) throw format_error("read past the end of the document");
        return byte_view{memory + r.data_offset, size, d->src};
    }
    std::shared_ptr<std::uint8_t> buffer = file_io::read_buffer(size);
    d->src->read(r.data_offset, buffer.get(), size);
    return byte_view{buffer.get(), size, std::move(buffer)};
}

void document::expect_resource(std::uint16_t id, std::uint64_t min_size) const {
    long index = d->resource_index(id);
    if (index < 0 || d->edits.resources.count(std::size_t(index)) != 0) return;
    const image_resource& r = d->structure.resources.resources[std::size_t(index)];
    if (r.size < min_size) return;
    const int fd = d->src->file_descriptor();
    if (fd < 0 || !range_fits(r.data_offset, static_cast<std::size_t>(r.size), d->src->size())) return;
    file_io::expect_read(fd, d->src->file_offset(r.data_offset), r.size);
}

void document::set_resource_data(std::uint16_t id, bytes data) {
    long index = d->resource_index(id);
    if (index < 0) throw format_error("document has no image resource " + std::to_string(id));
    if (data.size() > 0xFFFFFFFFu) throw format_error("image resource too large");
    d->edits.resources[std::size_t(index)] = std::make_shared<const bytes>(std::move(data));
}

const std::vector<linked_file>& document::linked_files() const { return d->linked_view; }

const linked_file* document::find_linked(const std::string& id) const {
    long index = d->linked_index(id, false);
    return index < 0 ? nullptr : &d->linked_view[std::size_t(index)];
}

bytes document::linked_data(const std::string& id) const {
    long any = d->linked_index(id, false);
    if (any < 0) throw format_error("no linked file with identifier " + id);
    const linked_file& entry = d->linked_view[std::size_t(any)];
    if (!entry.readable) throw format_error("unreadable linked file entry: " + entry.fault);
    std::shared_ptr<const source> data = d->embedded_source(d->embedded_index(id));
    bytes out;
    out.reserve(static_cast<std::size_t>(data->size()));
    bytes_sink sink(out);
    data->write_to(0, data->size(), sink);
    return out;
}

void document::set_linked_data(const std::string& id, std::shared_ptr<const bytes> data) {
    std::size_t index = d->embedded_index(id);
    d->replace_embedded(index, make_memory_source(std::move(data)));
}

void document::set_linked_document(const std::string& id, const document& child) {
    std::size_t index = d->embedded_index(id);
    d->replace_embedded(index, make_segmented_source(child.d->segments()));
}

bool document::modified() const { return !d->edits.resources.empty() || !d->edits.linked.empty(); }

std::uint64_t document::saved_size() const { return total_size(d->segments()); }

void document::save(sink& out) const { write_segments(d->segments(), out); }

bytes document::save_bytes() const {
    std::vector<segment> segments = d->segments();
    bytes out;
    out.reserve(static_cast<std::size_t>(total_size(segments)));
    bytes_sink sink(out);
    write_segments(segments, sink);
    return out;
}

}  // namespace psd
