// The document codec and the in-memory cleaning on arbitrary bytes, the way the worker uses them:
// open, build the signature, clean deeply, save, open the result and build its signature again.
//
// Rejecting a document (format_error, io_error, slim::failure) is a normal outcome. Anything else
// is a finding: a crash or sanitizer report, another exception, a leak, and these broken promises
// of the codec:
// - a document saved without edits is byte-identical to its source;
// - a document the codec wrote can be opened again, has the structure of the document it was
//   written from, the same XMP and linked files (embedded bytes included), and is itself saved
//   unchanged byte for byte; every embedded document that cleaning stored back opens again with
//   the structure it had. Structures are compared here field by field, not with the signature's
//   own comparison, which is under test as well;
// - cleaning skips no embedded document because its rewrite failed the structure check, or for
//   want of memory: either is a broken promise of the codec, not a property of the input;
// - cleaning that changed nothing leaves the saved bytes identical to the source;
// - the worker's own path (the document opened from a file, saved through a file sink) reads and
//   writes exactly what the in-memory path does.
#include "psd/document.h"
#include "psd/file_io.h"
#include "documents/clean_document.h"
#include "base/failure.h"
#include "base/messages.h"
#include "base/report.h"
#include "xmp/xmp.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "fuzz_document: %s\n", what);
    std::abort();
}

// Whether two layer trees are the same as the structure check sees them.
bool same_layers(const std::vector<psd::layer>& a, const std::vector<psd::layer>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const psd::layer& x = a[i];
        const psd::layer& y = b[i];
        if (x.kind != y.kind || x.name != y.name || x.visible != y.visible || x.opacity != y.opacity ||
            x.blend_mode != y.blend_mode || !same_layers(x.children, y.children))
            return false;
    }
    return true;
}

bool same_structure(const psd::document& a, const psd::document& b) {
    const psd::header& x = a.file_header();
    const psd::header& y = b.file_header();
    return x.width == y.width && x.height == y.height && x.version == y.version && x.depth == y.depth &&
           x.color_mode == y.color_mode && same_layers(a.layers(), b.layers());
}

// Every embedded document of `written` whose bytes differ from those in `source` was cleaned and
// stored back: it must open and have the structure it had in the source, at every depth.
void check_embedded(const psd::document& source, const psd::document& written, int depth = 0) {
    if (depth > slim::max_embedding_depth) return;
    for (const psd::linked_file& f : written.linked_files()) {
        if (!f.embedded() || !f.is_photoshop || !f.readable) continue;
        const psd::linked_file* before = source.find_linked(f.id);
        if (!before || !before->readable) continue;
        auto now = std::make_shared<const psd::bytes>(written.linked_data(f.id));
        auto then = std::make_shared<const psd::bytes>(source.linked_data(f.id));
        if (*now == *then) continue;
        std::unique_ptr<psd::document> old_child = psd::document::open_bytes(then);
        std::unique_ptr<psd::document> new_child;
        try {
            new_child = psd::document::open_bytes(now);
        } catch (const psd::format_error&) {
            fail("an embedded document stored back cannot be opened again");
        }
        if (!same_structure(*old_child, *new_child)) fail("an embedded document stored back has another structure");
        check_embedded(*old_child, *new_child, depth + 1);
    }
}

// The report of a cleaning: a skipped embedded document is a finding when the reason is the
// structure check of its rewrite or a lack of memory.
slim::report_fn skip_watch() {
    return [](const slim::record& r) {
        if (r.kind != slim::ReportKind::Log || r.fields.empty()) return;
        const std::string& line = r.fields[0];
        std::string skipped = slim::text_of(slim::message::embedded_skipped, {"", ""});
        skipped.resize(skipped.find("（"));
        if (line.rfind(skipped, 0) != 0) return;
        std::string structure = slim::text_of(slim::message::reason_embedded_structure_changed, {""});
        if (line.find(structure) != std::string::npos) fail("an embedded rewrite failed its structure check");
        if (line.find(slim::text_of(slim::message::reason_no_memory)) != std::string::npos)
            fail("an embedded document was skipped for want of memory");
    };
}

void check_round_trip(const psd::document& doc, const psd::bytes& source) {
    if (doc.modified()) fail("a document reports edits right after opening");
    if (doc.save_bytes() != source) fail("a document saved without edits is not byte-identical");
}

// What a rewrite must carry over besides the signature: the XMP and every linked file.
struct content {
    std::optional<psd::bytes> xmp;
    struct linked {
        std::string type, id, file_type;
        std::uint64_t data_size;
        bool is_photoshop;
        psd::bytes data;  // embedded entries only
        bool operator==(const linked& o) const {
            return type == o.type && id == o.id && file_type == o.file_type &&
                   data_size == o.data_size && is_photoshop == o.is_photoshop && data == o.data;
        }
    };
    std::vector<linked> files;
    bool operator==(const content& o) const { return xmp == o.xmp && files == o.files; }
};

content content_of(const psd::document& doc) {
    content c;
    c.xmp = doc.resource_data(slim::xmp_resource_id);
    for (const psd::linked_file& f : doc.linked_files()) {
        content::linked l{f.type, f.id, f.file_type, f.data_size, f.is_photoshop, {}};
        if (f.embedded() && f.readable) l.data = doc.linked_data(f.id);
        c.files.push_back(std::move(l));
    }
    return c;
}

// An anonymous in-memory file holding data (or empty), closed with the object.
class memory_file {
public:
    explicit memory_file(const std::uint8_t* data = nullptr, std::size_t size = 0)
        : fd_(memfd_create("fuzz_document", 0)) {
        if (fd_ < 0) fail("memfd_create failed");
        if (size > 0) psd::file_io::write_all(fd_, data, size);
    }
    ~memory_file() { close(fd_); }
    memory_file(const memory_file&) = delete;
    memory_file& operator=(const memory_file&) = delete;
    int fd() const { return fd_; }
    std::string path() const { return "/proc/self/fd/" + std::to_string(fd_); }
    psd::bytes contents() const {
        psd::bytes out(std::size_t(lseek(fd_, 0, SEEK_END)));
        psd::file_io::read_at(fd_, 0, out.data(), out.size());
        return out;
    }

private:
    int fd_;
};

// The worker's path: open from a file, clean, save through a file sink.
void check_file_path(const std::uint8_t* data, std::size_t size, const psd::document& from_memory,
                     const content& original, const psd::bytes& written) {
    try {
        const memory_file input(data, size);
        std::unique_ptr<psd::document> doc = psd::document::open_file(input.path());
        if (!same_structure(*doc, from_memory) || !(content_of(*doc) == original))
            fail("a document reads differently from a file than from memory");
        std::set<std::string> seen;
        slim::clean_document(*doc, true, seen, 0, skip_watch());
        const memory_file output;
        psd::fd_sink sink(output.fd());
        doc->save(sink);
        if (output.contents() != written)
            fail("a document saved to a file differs from the same document saved to memory");
    } catch (const psd::format_error&) {
        fail("a document read from memory fails when read from a file");
    } catch (const psd::io_error&) {
        fail("file access failed on an in-memory file");
    }
}

void run(const std::uint8_t* data, std::size_t size) {
    const auto source = std::make_shared<const psd::bytes>(data, data + size);
    std::unique_ptr<psd::document> doc = psd::document::open_bytes(source);
    const std::unique_ptr<psd::document> before = psd::document::open_bytes(source);
    const content original = content_of(*doc);
    check_round_trip(*doc, *source);

    std::set<std::string> seen;
    slim::clean_document(*doc, true, seen, 0, skip_watch());
    const content cleaned = content_of(*doc);

    // From here on every failure is the codec's: it has read this document and written it.
    const auto written = std::make_shared<const psd::bytes>(doc->save_bytes());
    if (!doc->modified() && *written != *source)
        fail("a document that cleaning left alone was not saved byte-identical");
    doc.reset();
    std::unique_ptr<psd::document> reread;
    try {
        reread = psd::document::open_bytes(written);
    } catch (const psd::format_error&) {
        fail("a document the codec wrote cannot be opened again");
    }
    if (!same_structure(*before, *reread)) fail("the written document has a different structure");
    if (!(content_of(*reread) == cleaned))
        fail("the written document lost or changed its XMP or linked files");
    check_round_trip(*reread, *written);
    check_embedded(*before, *reread);

    check_file_path(data, size, *before, original, *written);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        run(data, size);
    } catch (const psd::format_error&) {
    } catch (const psd::io_error&) {
    } catch (const slim::failure&) {
    }
    return 0;
}
