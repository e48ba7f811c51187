// Linux: whole blocks are shared with ioctl(FICLONERANGE), which XFS (with reflink) and btrfs
// support. copy_file_range also clones on these file systems when both offsets are aligned, but
// falls back to copying without saying so; FICLONERANGE either shares or fails, which is what the
// probe needs to learn and what the caller needs to know to copy instead.
#include "extent_sharing.h"

#include "document.h"
#include "file_io.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace psd::extent_sharing {

namespace {

// One FICLONERANGE call; false with errno set when it fails.
bool clone(int in_fd, std::uint64_t in_offset, int out_fd, std::uint64_t out_offset, std::uint64_t size) {
    file_clone_range range{};
    range.src_fd = in_fd;
    range.src_offset = in_offset;
    range.src_length = size;
    range.dest_offset = out_offset;
    for (;;) {
        if (::ioctl(out_fd, FICLONERANGE, &range) == 0) return true;
        if (errno != EINTR) return false;
    }
}

}  // namespace

std::uint64_t probe(const std::string& source, const std::string& scratch) {
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return 0;
    struct statvfs fs;
    std::uint64_t block = 0;
    if (::fstatvfs(in, &fs) == 0) block = fs.f_bsize;
    // A block size that is no power of two, or absurd, is not one to align anything to.
    if (block < 512 || block > (1u << 20) || (block & (block - 1)) != 0) block = 0;
    struct stat st;
    if (block > 0 && (::fstat(in, &st) != 0 || std::uint64_t(st.st_size) < block)) block = 0;
    if (block > 0) {
        const int out = ::open(scratch.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (out < 0) {
            block = 0;
        } else {
            if (!clone(in, 0, out, 0, block)) block = 0;
            ::close(out);
            ::unlink(scratch.c_str());
        }
    }
    ::close(in);
    return block;
}

std::uint64_t position(int fd) {
    const off_t at = ::lseek(fd, 0, SEEK_CUR);
    if (at < 0) file_io::throw_errno();
    return std::uint64_t(at);
}

std::uint64_t share(int in_fd, std::uint64_t in_offset, int out_fd, std::uint64_t out_offset, std::uint64_t size) {
    // In pieces, so that no single call runs for long on a fragmented file.
    constexpr std::uint64_t piece = std::uint64_t(1) << 30;
    std::uint64_t done = 0;
    while (done < size) {
        const std::uint64_t n = std::min(size - done, piece);
        if (!clone(in_fd, in_offset + done, out_fd, out_offset + done, n)) break;
        done += n;
    }
    if (::lseek(out_fd, off_t(out_offset + done), SEEK_SET) < 0) file_io::throw_errno();
    return done;
}

}  // namespace psd::extent_sharing
