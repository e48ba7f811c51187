/*
 * Fits PNG handling into the shared piece_file run by overriding its edit, check and rest-reading
 * steps, each handed on to the matching function of png.h. They must work on one object, since the
 * edit leaves in rest_ what the later read picks up.
 */
#include "png/png_file.h"

#include "container/piece_file.h"
#include "png/png.h"

#include <utility>

namespace formats::png {

namespace {

class png_file final : public container::piece_file {
public:
    using piece_file::piece_file;

protected:
    image_edit edit(const psd::source& original, bool, const slim::report_fn&, std::uint64_t block) override {
        return slim(original, block, rest_);
    }
    void check(const psd::source& original, const image_edit& edit, const psd::source& written) override {
        png::verify(original, edit, written);
    }
    void read_rest(const psd::source& original) override { png::read_rest(original, rest_); }

private:
    // Filled by edit() and emptied by read_rest(); a from of 0 means no chunks are left.
    unread_chunks rest_;
};

}  // namespace

bool is_png(const std::uint8_t* head, std::size_t size) { return has_signature(head, size); }

std::unique_ptr<container::file> open_source(std::shared_ptr<const psd::source> file, container::purpose why,
                                             const container::share_block_fn& share_block) {
    return std::make_unique<png_file>(std::move(file), why, share_block);
}

}  // namespace formats::png
