// The document codec and the in-memory cleaning on arbitrary bytes, the way the worker uses them:
// open, build the signature, clean deeply, save, open the result and build its signature again.
//
// Rejecting a document (format_error, io_error, slim::failure) is a normal outcome. Anything else
// is a finding: a crash or sanitizer report, another exception, a leak, and these broken promises
// of the codec:
// - a document saved without edits is byte-identical to its source;
// - a document the codec wrote can be opened again, has the signature of the document it was
//   written from, and is itself saved unchanged byte for byte.
#include "psd/document.h"
#include "slim/clean_document.h"
#include "slim/failure.h"
#include "slim/signature.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>

namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "fuzz_document: %s\n", what);
    std::abort();
}

void check_round_trip(const psd::document& doc, const psd::bytes& source) {
    if (doc.modified()) fail("a document reports edits right after opening");
    if (doc.save_bytes() != source) fail("a document saved without edits is not byte-identical");
}

void run(const std::uint8_t* data, std::size_t size) {
    const auto source = std::make_shared<const psd::bytes>(data, data + size);
    std::unique_ptr<psd::document> doc = psd::document::open_bytes(source);
    const slim::document_signature before = slim::structure_signature(*doc);
    check_round_trip(*doc, *source);

    std::set<std::string> seen;
    slim::clean_document(*doc, true, seen, 0, {});

    // From here on every failure is the codec's: it has read this document and written it.
    const auto written = std::make_shared<const psd::bytes>(doc->save_bytes());
    doc.reset();
    std::unique_ptr<psd::document> reread;
    try {
        reread = psd::document::open_bytes(written);
    } catch (const psd::format_error&) {
        fail("a document the codec wrote cannot be opened again");
    }
    if (slim::structure_signature(*reread) != before)
        fail("the written document has a different signature");
    check_round_trip(*reread, *written);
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
