#include "document.h"
#include "extent_sharing.h"
#include "file_io.h"
#include "source.h"

#include <algorithm>
#include <cerrno>
#include <vector>

#if defined(__linux__)
#include <unistd.h>
#endif

namespace psd {

void fd_sink::write(const std::uint8_t* data, std::size_t size) { file_io::write_all(fd_, data, size); }

bool fd_sink::copy_range(int in_fd, std::uint64_t offset, std::uint64_t size) {
    if (share_block_ == 0) return kernel_copy(in_fd, offset, size);
    extent_sharing::copy_sharing_blocks(
        in_fd, offset, size, fd_, share_block_,
        [&](std::uint64_t at, std::uint64_t n) { return kernel_copy(in_fd, at, n); }, *this);
    return true;
}

bool fd_sink::kernel_copy(int in_fd, std::uint64_t offset, std::uint64_t size) {
#if defined(__linux__)
    if (!kernel_copy_) return false;
    std::uint64_t done = 0;
    while (done < size) {
        loff_t in_offset = loff_t(offset + done);
        std::size_t chunk = std::size_t(std::min<std::uint64_t>(size - done, 1u << 30));
        ssize_t n = ::copy_file_range(in_fd, &in_offset, fd_, nullptr, chunk, 0);
        if (n > 0) {
            done += std::uint64_t(n);
            continue;
        }
        if (n == 0) throw io_error("unexpected end of file");
        if (errno == EINTR) continue;
        if (errno == ENOSYS || errno == EXDEV || errno == EINVAL || errno == EOPNOTSUPP || errno == ENOTSUP ||
            errno == EBADF || errno == EPERM || errno == ETXTBSY) {
            // This pair of files cannot be copied by the kernel; from now on the caller copies.
            kernel_copy_ = false;
            if (done == 0) return false;
            // Part of the range is already out: finish it here with an ordinary copy.
            copy_file_through_buffer(in_fd, offset + done, size - done, *this);
            return true;
        }
        file_io::throw_errno();
    }
    return true;
#else
    (void)in_fd;
    (void)offset;
    (void)size;
    return false;
#endif
}

}  // namespace psd
