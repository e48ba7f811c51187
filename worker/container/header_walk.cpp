#include "container/header_walk.h"

#include "container/pieces.h"
#include "psd/batch_read.h"
#include "psd/document.h"
#include "psd/file_io.h"

#include <cstring>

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
    if (from_batch(offset, dst, n)) return;
    if (cold_) {
        psd::file_io::read_at(fd, file_.file_offset(offset), dst, n);
    } else if (psd::file_io::read_at_probing(fd, file_.file_offset(offset), dst, n) !=
               psd::file_io::cache_state::cached) {
        // The file (or this part of it) is not in the cache, or the system cannot tell: from
        // here on the headers are asked for ahead of the walk.
        cold_ = true;
        if (steady_) keep_ahead(offset, n);
    }
    if (steady_) read_batch(fd, offset, n);
}

bool header_walk::from_batch(std::uint64_t offset, void* dst, std::size_t n) const {
    if (batch_count_ == 0 || n != batch_size_ || offset < batch_first_) return false;
    const std::uint64_t distance = offset - batch_first_;
    if (distance % batch_stride_ != 0 || distance / batch_stride_ >= batch_count_) return false;
    std::memcpy(dst, batch_.data() + distance / batch_stride_ * n, n);
    return true;
}

void header_walk::read_batch(int fd, std::uint64_t offset, std::size_t n) {
    batch_count_ = 0;
    const std::uint64_t size = file_.size();
    std::uint64_t count = 0;
    for (std::uint64_t at = offset; count < batch && size - at > stride_ && size - at - stride_ >= n; at += stride_)
        ++count;
    if (count < smallest_batch) return;
    batch_.resize(std::size_t(count) * n);
    std::vector<psd::batch_read::request> requests(static_cast<std::size_t>(count));
    for (std::uint64_t k = 0; k < count; ++k) {
        psd::batch_read::request& r = requests[std::size_t(k)];
        r.offset = file_.file_offset(offset + (k + 1) * stride_);
        r.dst = batch_.data() + k * n;
        r.size = n;
    }
    try {
        psd::batch_read::read_all(fd, requests.data(), requests.size());
    } catch (const psd::io_error&) {
        // A predicted place the walk may never read: the headers are read one by one, and a
        // failing read of one the walk does read fails there.
        return;
    }
    batch_first_ = offset + stride_;
    batch_stride_ = stride_;
    batch_count_ = count;
    batch_size_ = n;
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
