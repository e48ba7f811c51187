#include "tiff/tiff_file.h"

#include "container/piece_file.h"
#include "tiff/tiff.h"

#include <utility>

namespace formats::tiff {

namespace {

class tiff_file final : public container::piece_file {
public:
    using piece_file::piece_file;

    // As for a Photoshop document: a large file shares its image data where the file system lets
    // it, whatever one edit decides (a kept block copies where it cannot line up).
    std::uint64_t share_block() const override { return block_; }

protected:
    image_edit edit(const psd::source& original, bool deep, const slim::report_fn& report,
                    std::uint64_t block) override {
        return slim(original, deep, report, block);
    }
    void check(const psd::source& original, const image_edit& edit, const psd::source& written) override {
        tiff::verify(original, edit, written);
    }
};

}  // namespace

bool is_tiff(const std::uint8_t* head, std::size_t size) { return has_signature(head, size); }

std::unique_ptr<container::file> open_source(std::shared_ptr<const psd::source> file, container::purpose why,
                                             const container::share_block_fn& share_block) {
    return std::make_unique<tiff_file>(std::move(file), why, share_block);
}

}  // namespace formats::tiff
