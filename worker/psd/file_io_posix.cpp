#include "file_io.h"

#include "document.h"

#include <cerrno>
#include <cstring>
#include <limits>

#include <fcntl.h>
#include <sys/stat.h>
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

}  // namespace psd::file_io
