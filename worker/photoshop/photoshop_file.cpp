#include "photoshop/photoshop_file.h"

#include "base/failure.h"
#include "base/messages.h"
#include "documents/signature.h"
#include "psd/document.h"
#include "xmp/xmp.h"

#include <set>
#include <utility>

namespace photoshop {

namespace {

// Opens a Photoshop document and has a large XMP packet read into the system's cache while the
// rest of the preparation (the structure, the sharing probe) goes on: a packet of megabytes in a
// file whose pages are not cached (a copy just cloned, say) took as long to read as those steps.
// A small one is read at once anyway, and the hint would only add a call.
std::unique_ptr<psd::document> open_expecting_packet(std::shared_ptr<const psd::source> file) {
    std::unique_ptr<psd::document> document = psd::document::open_source(std::move(file));
    document->expect_resource(slim::xmp_resource_id, slim::large_packet_bytes);
    return document;
}

class photoshop_file final : public container::file {
public:
    photoshop_file(std::shared_ptr<const psd::source> file, container::purpose why,
                   const container::share_block_fn& share_block)
        : document_(why == container::purpose::run ? open_expecting_packet(std::move(file))
                                                   : psd::document::open_source(std::move(file))) {
        if (why != container::purpose::run) return;
        signature_before_ = slim::structure_signature(*document_);
        // Where the new file can share the unchanged bulk with this one, every edit keeps the
        // length it replaces modulo the block size, so that the bulk stays block-aligned.
        if (share_block) share_block_ = share_block();
    }

    slim::clean_result clean(bool deep, const slim::report_fn& report) override {
        std::set<std::string> seen;
        return slim::clean_document(*document_, deep, seen, 0, report, share_block_);
    }

    void write(psd::sink& out) override {
        document_->save(out);
        document_.reset();
    }

    void verify(const std::string& written) override {
        if (slim::structure_signature(*psd::document::open_file(written)) != signature_before_)
            throw slim::failure(slim::failure_kind::verify, slim::text_of(slim::message::reason_structure_changed));
    }

    std::uint64_t share_block() const override { return share_block_; }

    container::findings scan(bool deep) override {
        container::findings f;
        // Unedited, the document saves as its source: this is its size, read from no byte of it.
        f.size = document_->saved_size();
        std::set<std::string> seen;
        // Without block padding: the figure is what a run saves where it copies the document.
        f.cleaned = slim::clean_document(*document_, deep, seen, 0, {}, 0);
        if (!f.cleaned.nothing_removed())
            f.bytes_removable =
                static_cast<std::int64_t>(f.size) - static_cast<std::int64_t>(document_->saved_size());
        return f;
    }

private:
    std::unique_ptr<psd::document> document_;
    slim::document_signature signature_before_;
    std::uint64_t share_block_ = 0;
};

}  // namespace

std::unique_ptr<container::file> open_source(std::shared_ptr<const psd::source> file, container::purpose why,
                                             const container::share_block_fn& share_block) {
    return std::make_unique<photoshop_file>(std::move(file), why, share_block);
}

}  // namespace photoshop
