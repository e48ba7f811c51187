// The document codec and the in-memory cleaning on arbitrary bytes, the way the worker uses them:
// open, build the signature, clean deeply, save, open the result and build its signature again.
//
// Rejecting a document (format_error, io_error, slim::failure) is a normal outcome. Anything else
// is a finding: a crash or sanitizer report, another exception, a leak, and these broken promises
// of the codec:
// - a document saved without edits is byte-identical to its source;
// - a document the codec wrote can be opened again, has the signature of the document it was
//   written from, the same XMP and linked files (embedded bytes included), and is itself saved
//   unchanged byte for byte;
// - cleaning that changed nothing leaves the saved bytes identical to the source;
// - the worker's own path (the document opened from a file, saved through a file sink) reads and
//   writes exactly what the in-memory path does.
#include "psd/document.h"
#include "psd/file_io.h"
#include "slim/clean_document.h"
#include "slim/failure.h"
#include "slim/signature.h"
#include "slim/xmp.h"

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
void check_file_path(const std::uint8_t* data, std::size_t size,
                     const slim::document_signature& signature, const content& original,
                     const psd::bytes& written) {
    try {
        const memory_file input(data, size);
        std::unique_ptr<psd::document> doc = psd::document::open_file(input.path());
        if (slim::structure_signature(*doc) != signature || !(content_of(*doc) == original))
            fail("a document reads differently from a file than from memory");
        std::set<std::string> seen;
        slim::clean_document(*doc, true, seen, 0, {});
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
    const slim::document_signature before = slim::structure_signature(*doc);
    const content original = content_of(*doc);
    check_round_trip(*doc, *source);

    std::set<std::string> seen;
    slim::clean_document(*doc, true, seen, 0, {});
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
    if (slim::structure_signature(*reread) != before)
        fail("the written document has a different signature");
    if (!(content_of(*reread) == cleaned))
        fail("the written document lost or changed its XMP or linked files");
    check_round_trip(*reread, *written);

    check_file_path(data, size, before, original, *written);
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
