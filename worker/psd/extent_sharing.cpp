#include "extent_sharing.h"

#include "document.h"
#include "source.h"

namespace psd::extent_sharing {

void copy_sharing_blocks(int in_fd, std::uint64_t offset, std::uint64_t size, int out_fd, std::uint64_t& block,
                         const std::function<bool(std::uint64_t, std::uint64_t)>& kernel_copy, sink& out) {
    auto copy = [&](std::uint64_t from, std::uint64_t n) {
        if (!kernel_copy(from, n)) copy_file_through_buffer(in_fd, from, n, out);
    };
    const std::uint64_t at = block > 0 ? position(out_fd) : 0;
    if (block == 0 || offset % block != at % block) {
        copy(offset, size);
        return;
    }
    // The unaligned head up to the first block boundary, the whole blocks, the remnant after them.
    const std::uint64_t head = (block - offset % block) % block;
    const std::uint64_t middle = size > head ? (size - head) / block * block : 0;
    if (middle < minimum_shared_bytes) {
        copy(offset, size);
        return;
    }
    if (head > 0) copy(offset, head);
    const std::uint64_t shared = share(in_fd, offset + head, out_fd, at + head, middle);
    if (shared < middle) block = 0;
    const std::uint64_t done = head + shared;
    if (done < size) copy(offset + done, size - done);
}

}  // namespace psd::extent_sharing
