#include "slim/rewrite.h"

#include "container/image_file.h"
#include "jpeg/jpeg.h"
#include "container/pieces.h"
#include "png/png.h"
#include "tiff/tiff.h"
#include "psd/document.h"
#include "psd/source.h"
#include "slim/bulk_sharing.h"
#include "base/failure.h"
#include "base/messages.h"
#include "documents/signature.h"
#include "xmp/xmp.h"

#include <set>

namespace slim {

namespace {

// Opens a Photoshop document and has a large XMP packet read into the system's cache while the
// rest of the preparation (the structure, the sharing probe) goes on: a packet of megabytes in a
// file whose pages are not cached (a copy just cloned, say) took as long to read as those steps.
// A small one is read at once anyway, and the hint would only add a call.
std::unique_ptr<psd::document> open_expecting_packet(const std::string& path) {
    std::unique_ptr<psd::document> document = psd::document::open_file(path);
    document->expect_resource(xmp_resource_id, large_packet_bytes);
    return document;
}

class photoshop_rewrite : public rewrite {
public:
    photoshop_rewrite(const std::string& path, std::uint64_t size, std::size_t name_max)
        : document_(open_expecting_packet(path)), signature_before_(structure_signature(*document_)),
          // Where the new file can share the unchanged bulk with this one, every edit keeps the
          // length it replaces modulo the block size, so that the bulk stays block-aligned.
          share_block_(sharing_block_for(path, size, name_max)) {}

    clean_result clean(bool deep, const report_fn& report) override {
        std::set<std::string> seen;
        return clean_document(*document_, deep, seen, 0, report, share_block_);
    }

    void write(output_file& out) override {
        out.share_extents(share_block_);
        document_->save(out);
        document_.reset();
    }

    void verify(const std::string& written) override {
        if (structure_signature(*psd::document::open_file(written)) != signature_before_)
            throw failure(failure_kind::verify, text_of(message::reason_structure_changed));
    }

    bool shares_bulk() const override { return share_block_ > 0; }

private:
    std::unique_ptr<psd::document> document_;
    document_signature signature_before_;
    std::uint64_t share_block_;
};

// What an image's edit removed, said as a document's cleaning says it; a packet that could not be
// read is said in the log.
clean_result result_of(const formats::image_edit& edit, const report_fn& report) {
    if (edit.packet_kept) log_line(report, text_of(message::xmp_kept));
    clean_result result;
    result.removed = edit.removed;
    result.changed = edit.embedded;
    result.ancestors = edit.entries.ancestors;
    result.history_entries = edit.entries.history_entries;
    return result;
}

// A PNG or a JPEG is slimmed from its file, as a TIFF is: only its chunk or segment headers and
// its XMP are read, and the rest goes from the original to the new file by the kernel where it
// can, then is compared piece by piece.
class image_rewrite : public rewrite {
public:
    image_rewrite(const std::string& path, formats::file_format format, std::uint64_t size, std::size_t name_max)
        : format_(format), original_(psd::open_file_source(path)),
          share_block_(sharing_block_for(path, size, name_max)) {}

    clean_result clean(bool, const report_fn& report) override {
        edit_ = format_ == formats::file_format::png ? formats::png::slim(*original_, share_block_)
                                                     : formats::jpeg::slim(*original_, share_block_);
        return result_of(edit_, report);
    }

    void write(output_file& out) override {
        out.share_extents(edit_.share_block);
        formats::write_pieces(edit_, *original_, out);
    }

    void verify(const std::string& written) override {
        const std::shared_ptr<const psd::source> file = psd::open_file_source(written);
        if (format_ == formats::file_format::png) formats::png::verify(*original_, edit_, *file);
        else formats::jpeg::verify(*original_, edit_, *file);
    }

    // Known once cleaned: a compressed PNG packet cannot keep its length, and its file is copied.
    bool shares_bulk() const override { return edit_.share_block > 0; }

private:
    formats::file_format format_;
    std::shared_ptr<const psd::source> original_;
    std::uint64_t share_block_;
    formats::image_edit edit_;
};

// A TIFF is slimmed from its file: only its directories, tables and values are read, and its image
// data goes from the original to the new file by the kernel where it can, then is compared piece
// by piece.
class tiff_rewrite : public rewrite {
public:
    tiff_rewrite(const std::string& path, std::uint64_t size, std::size_t name_max)
        : original_(psd::open_file_source(path)),
          // As for a Photoshop document: a large file shares its image data where it can.
          share_block_(sharing_block_for(path, size, name_max)) {}

    clean_result clean(bool deep, const report_fn& report) override {
        edit_ = formats::tiff::slim(*original_, deep, report, share_block_);
        return result_of(edit_, report);
    }

    void write(output_file& out) override {
        out.share_extents(share_block_);
        formats::tiff::write(edit_, *original_, out);
    }

    void verify(const std::string& written) override {
        formats::tiff::verify(*original_, edit_, *psd::open_file_source(written));
    }

    bool shares_bulk() const override { return share_block_ > 0; }

private:
    std::shared_ptr<const psd::source> original_;
    std::uint64_t share_block_;
    formats::image_edit edit_;
};

}  // namespace

std::unique_ptr<rewrite> open_rewrite(const std::string& path, std::uint64_t size, std::size_t name_max) {
    const formats::file_format format = formats::format_of_file(path);
    if (format == formats::file_format::photoshop) return std::make_unique<photoshop_rewrite>(path, size, name_max);
    if (format == formats::file_format::tiff) return std::make_unique<tiff_rewrite>(path, size, name_max);
    return std::make_unique<image_rewrite>(path, format, size, name_max);
}

}  // namespace slim
