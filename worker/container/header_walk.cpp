#include "container/header_walk.h"

#include "container/pieces.h"
#include "psd/document.h"
#include "psd/file_io.h"

namespace formats {

namespace {

constexpr std::uint64_t page = 4096;

}  // namespace

void header_walk::read(std::uint64_t offset, void* dst, std::size_t n) {
    const std::uint64_t stride = offset > last_ ? offset - last_ : 0;
    steady_ = stride > 0 && stride == stride_;
    stride_ = stride;
    last_ = offset;
    if (cold_ && steady_) keep_ahead(offset, n);

    const int fd = file_.file_descriptor();
    if (fd < 0 || file_.memory()) {
        file_.read(offset, dst, n);
        return;
    }
    if (!fits(offset, n, file_.size())) throw psd::format_error("read past the end of the document");
    if (n == 0) return;
    if (cold_) {
        psd::file_io::read_at(fd, file_.file_offset(offset), dst, n);
        return;
    }
    if (psd::file_io::read_at_probing(fd, file_.file_offset(offset), dst, n) == psd::file_io::cache_state::cached)
        return;
    // The file (or this part of it) is not in the cache, or the system cannot tell: from here on
    // the headers are asked for ahead of the walk.
    cold_ = true;
    if (steady_) keep_ahead(offset, n);
}

void header_walk::keep_ahead(std::uint64_t offset, std::size_t n) {
    if (asked_stride_ != stride_ || asked_until_ < offset) {
        // A new run of chunks of one size (or the first): predicted from this header on.
        asked_stride_ = stride_;
        asked_until_ = offset;
    }
    if ((asked_until_ - offset) / stride_ >= refill) return;
    const std::uint64_t size = file_.size();
    std::uint64_t at = asked_until_;
    for (std::uint64_t k = (asked_until_ - offset) / stride_; k < ahead; ++k) {
        if (size - at <= stride_ || size - at - stride_ < n) break;
        at += stride_;
        // Pages already asked for (chunks smaller than a page) are not asked for again.
        const std::uint64_t first = at / page;
        const std::uint64_t last = (at + n - 1) / page;
        if (last != asked_page_) {
            const std::uint64_t from = first == asked_page_ ? (first + 1) * page : at;
            file_.will_need(from, at + n - from);
            asked_page_ = last;
        }
    }
    asked_until_ = at;
}

}  // namespace formats
