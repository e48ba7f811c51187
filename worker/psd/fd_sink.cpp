#include "document.h"
#include "extent_sharing.h"
#include "file_io.h"
#include "source.h"

#include <algorithm>
#include <cerrno>
#include <vector>

#if defined(__linux__)
#include <fcntl.h>
#include <unistd.h>
#endif

namespace psd {

void fd_sink::write(const std::uint8_t* data, std::size_t size) {
    file_io::write_all(fd_, data, size);
    written(size);
}

namespace {

// How much is copied at a time, and written before the system is asked to start writing it out.
constexpr std::uint64_t writeback_step = 8 << 20;

}  // namespace

void fd_sink::written(std::uint64_t size) {
#if defined(__linux__)
    // The disk starts on what is written while the rest is still being copied, instead of all of it
    // waiting for the flush at the end: only a start, which the flush still waits for.
    unflushed_ += size;
    if (unflushed_ < writeback_step) return;
    unflushed_ = 0;
    ::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
#else
    (void)size;
#endif
}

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
        std::size_t chunk = std::size_t(std::min<std::uint64_t>(size - done, writeback_step));
        ssize_t n = ::copy_file_range(in_fd, &in_offset, fd_, nullptr, chunk, 0);
        if (n > 0) {
            done += std::uint64_t(n);
            written(std::uint64_t(n));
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
