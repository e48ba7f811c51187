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
#include <linux/fiemap.h>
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

namespace {

// Where the bytes of one range lie on disk: from `offset` (from the start of the range) for
// `length` bytes, at `physical`.
struct placed {
    std::uint64_t offset;
    std::uint64_t length;
    std::uint64_t physical;
};

// The placed data of [at, at + size) of fd, in order; false when the system cannot say.
bool placement(int fd, std::uint64_t at, std::uint64_t size, std::vector<placed>& out) {
    constexpr unsigned count = 256;
    // Data whose place on disk is not where its bytes can be read from as they are.
    constexpr std::uint32_t unplaced = FIEMAP_EXTENT_UNKNOWN | FIEMAP_EXTENT_DELALLOC | FIEMAP_EXTENT_ENCODED |
                                       FIEMAP_EXTENT_DATA_ENCRYPTED | FIEMAP_EXTENT_NOT_ALIGNED |
                                       FIEMAP_EXTENT_DATA_INLINE | FIEMAP_EXTENT_DATA_TAIL |
                                       FIEMAP_EXTENT_UNWRITTEN;
    std::vector<std::uint64_t> buffer((sizeof(fiemap) + count * sizeof(fiemap_extent)) / sizeof(std::uint64_t) + 1);
    const std::uint64_t end = at + size;
    for (std::uint64_t from = at; from < end;) {
        auto* map = reinterpret_cast<fiemap*>(buffer.data());
        *map = fiemap{};
        map->fm_start = from;
        map->fm_length = end - from;
        // Flushed first: a block written over and not yet on disk is still mapped where it was
        // (on XFS, a shared block is given its own place only when its new data is written out).
        map->fm_flags = FIEMAP_FLAG_SYNC;
        map->fm_extent_count = count;
        if (::ioctl(fd, FS_IOC_FIEMAP, map) != 0) return false;
        if (map->fm_mapped_extents == 0) return true;
        for (unsigned i = 0; i < map->fm_mapped_extents; ++i) {
            const fiemap_extent& e = map->fm_extents[i];
            const std::uint64_t first = std::max<std::uint64_t>(e.fe_logical, at);
            const std::uint64_t last = std::min<std::uint64_t>(e.fe_logical + e.fe_length, end);
            if (first < last && (e.fe_flags & unplaced) == 0 && e.fe_physical != 0)
                out.push_back({first - at, last - first, e.fe_physical + (first - e.fe_logical)});
            if ((e.fe_flags & FIEMAP_EXTENT_LAST) || e.fe_logical + e.fe_length >= end) return true;
            if (e.fe_logical + e.fe_length <= from) return false;  // no progress: do not trust it
            from = e.fe_logical + e.fe_length;
        }
    }
    return true;
}

}  // namespace

std::vector<stretch> same_storage(int fd_a, std::uint64_t at_a, int fd_b, std::uint64_t at_b, std::uint64_t size) {
    std::vector<placed> a;
    std::vector<placed> b;
    if (size == 0 || !placement(fd_a, at_a, size, a) || !placement(fd_b, at_b, size, b)) return {};
    std::vector<stretch> out;
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        const std::uint64_t from = std::max(a[i].offset, b[j].offset);
        const std::uint64_t to = std::min(a[i].offset + a[i].length, b[j].offset + b[j].length);
        if (from < to && a[i].physical + (from - a[i].offset) == b[j].physical + (from - b[j].offset)) {
            if (!out.empty() && out.back().offset + out.back().length == from) out.back().length += to - from;
            else out.push_back({from, to - from});
        }
        if (a[i].offset + a[i].length <= b[j].offset + b[j].length) ++i;
        else ++j;
    }
    return out;
}

}  // namespace psd::extent_sharing
