#include "file_io.h"

#include "document.h"

#include <cerrno>
#include <cstring>
#include <limits>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace psd::file_io {

int open_read_only(const std::string& path) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) throw_errno();
    return fd;
}

void close_file(int fd) { ::close(fd); }

std::uint64_t regular_file_size(int fd) {
    struct stat st;
    if (::fstat(fd, &st) != 0) throw_errno();
    if (S_ISDIR(st.st_mode)) throw io_error(system_message(EISDIR));
    if (!S_ISREG(st.st_mode)) throw io_error(system_message(EINVAL));
    return std::uint64_t(st.st_size);
}

void read_at(int fd, std::uint64_t offset, void* dst, std::size_t n) {
    auto* out = static_cast<unsigned char*>(dst);
    while (n > 0) {
        if (offset > std::uint64_t(std::numeric_limits<off_t>::max())) throw io_error(system_message(EOVERFLOW));
        ssize_t got = ::pread(fd, out, n, off_t(offset));
        if (got < 0) {
            if (errno == EINTR) continue;
            throw_errno();
        }
        if (got == 0) throw io_error("unexpected end of file");
        out += got;
        offset += std::uint64_t(got);
        n -= std::size_t(got);
    }
}

cache_state read_at_probing(int fd, std::uint64_t offset, void* dst, std::size_t n) {
#if defined(RWF_NOWAIT)
    // A read that must not wait for the disk: it fails with EAGAIN (or reads less) where a page is
    // not in the cache, and starts reading that page in as it fails.
    if (n > 0 && offset <= std::uint64_t(std::numeric_limits<off_t>::max())) {
        iovec v{dst, n};
        ssize_t got;
        do {
            got = ::preadv2(fd, &v, 1, off_t(offset), RWF_NOWAIT);
        } while (got < 0 && errno == EINTR);
        if (got == ssize_t(n)) return cache_state::cached;
        if (got > 0) {
            read_at(fd, offset + std::uint64_t(got), static_cast<unsigned char*>(dst) + got, n - std::size_t(got));
            return cache_state::not_cached;
        }
        if (got < 0 && errno == EAGAIN) {
            read_at(fd, offset, dst, n);
            return cache_state::not_cached;
        }
        // Not supported here (an older kernel, a file system without such reads), or the file
        // ends early: the ordinary read tells which.
    }
#endif
    read_at(fd, offset, dst, n);
    return cache_state::unknown;
}

void write_all(int fd, const void* data, std::size_t n) {
    auto* in = static_cast<const unsigned char*>(data);
    while (n > 0) {
        ssize_t put = ::write(fd, in, n);
        if (put < 0) {
            if (errno == EINTR) continue;
            throw_errno();
        }
        in += put;
        n -= std::size_t(put);
    }
}

void expect_read(int fd, std::uint64_t offset, std::uint64_t size) noexcept {
#if defined(POSIX_FADV_WILLNEED)
    if (offset > std::uint64_t(std::numeric_limits<off_t>::max()) || size > std::uint64_t(std::numeric_limits<off_t>::max())) return;
    ::posix_fadvise(fd, off_t(offset), off_t(size), POSIX_FADV_WILLNEED);
#else
    (void)fd, (void)offset, (void)size;
#endif
}

std::shared_ptr<std::uint8_t> read_buffer(std::size_t size) {
    constexpr std::size_t huge_page = std::size_t(2) << 20;
    const auto ordinary = [size] {
        return std::shared_ptr<std::uint8_t>(new std::uint8_t[size > 0 ? size : 1], std::default_delete<std::uint8_t[]>());
    };
#if defined(MADV_HUGEPAGE)
    if (size < huge_page / 2 || size > std::numeric_limits<std::size_t>::max() / 2 - 2 * huge_page) return ordinary();
    // Whole huge pages at a huge page's boundary: the system backs only aligned 2 MiB pieces with
    // them. The mapping is made one huge page larger, and what lies outside the aligned range goes.
    const std::size_t length = (size + huge_page - 1) / huge_page * huge_page;
    void* mapped = ::mmap(nullptr, length + huge_page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) return ordinary();
    auto* const first = static_cast<std::uint8_t*>(mapped);
    auto* const aligned = first + (huge_page - reinterpret_cast<std::uintptr_t>(first) % huge_page) % huge_page;
    if (aligned > first) ::munmap(first, std::size_t(aligned - first));
    if (first + huge_page > aligned) ::munmap(aligned + length, std::size_t(first + huge_page - aligned));
    ::madvise(aligned, length, MADV_HUGEPAGE);  // without huge pages, ordinary ones serve as well
    return std::shared_ptr<std::uint8_t>(aligned, [length](std::uint8_t* p) { ::munmap(p, length); });
#else
    return ordinary();
#endif
}

void reserve_large(std::vector<std::uint8_t>& bytes, std::size_t size) {
    bytes.reserve(size);
#if defined(MADV_HUGEPAGE)
    // A block this large is a mapping of its own in the allocator: the advice covers the whole
    // huge pages inside it that have not been touched yet.
    constexpr std::size_t huge_page = std::size_t(2) << 20;
    if (bytes.capacity() < 2 * huge_page) return;
    const auto start = reinterpret_cast<std::uintptr_t>(bytes.data() + bytes.size());
    const std::uintptr_t end = reinterpret_cast<std::uintptr_t>(bytes.data() + bytes.capacity());
    const std::uintptr_t first = (start + huge_page - 1) / huge_page * huge_page;
    const std::uintptr_t last = end / huge_page * huge_page;
    if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#endif
}

}  // namespace psd::file_io
