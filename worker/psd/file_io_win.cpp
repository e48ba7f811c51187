#include "file_io.h"

#include "document.h"
#include "windows_paths.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <io.h>
#include "windows_api.h"

namespace psd::file_io {

namespace {

[[noreturn]] void throw_last_error() {
    const DWORD code = GetLastError();
    throw io_error(windows::error_message(code), std::error_code(int(code), std::system_category()));
}

HANDLE handle_of(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

}  // namespace

int open_read_only(const std::string& path) {
    // Others may read, rename and delete the file while it is open (the worker renames a
    // document it still has open); nobody may write to it.
    HANDLE h = CreateFileW(windows::system_path(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) throw_last_error();
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(h);
        throw_errno();
    }
    return fd;
}

void close_file(int fd) { _close(fd); }

std::uint64_t regular_file_size(int fd) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(handle_of(fd), &info)) throw_last_error();
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) throw io_error(system_message(EISDIR));
    return (std::uint64_t(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
}

void read_at(int fd, std::uint64_t offset, void* dst, std::size_t n) {
    auto* out = static_cast<unsigned char*>(dst);
    HANDLE h = handle_of(fd);
    while (n > 0) {
        OVERLAPPED at = {};
        at.Offset = DWORD(offset & 0xFFFFFFFFu);
        at.OffsetHigh = DWORD(offset >> 32);
        const DWORD chunk = DWORD(n > (1u << 30) ? (1u << 30) : n);
        DWORD got = 0;
        if (!ReadFile(h, out, chunk, &got, &at)) {
            if (GetLastError() == ERROR_HANDLE_EOF) throw io_error("unexpected end of file");
            throw_last_error();
        }
        if (got == 0) throw io_error("unexpected end of file");
        out += got;
        offset += got;
        n -= got;
    }
}

void write_all(int fd, const void* data, std::size_t n) {
    // Straight to the system handle: the C runtime's _write would add nothing but a copy.
    auto* in = static_cast<const unsigned char*>(data);
    HANDLE h = handle_of(fd);
    while (n > 0) {
        const DWORD chunk = DWORD(n > (1u << 30) ? (1u << 30) : n);
        DWORD put = 0;
        if (!WriteFile(h, in, chunk, &put, nullptr)) throw_last_error();
        if (put == 0) throw io_error("the system wrote nothing");
        in += put;
        n -= put;
    }
}

// Windows reads ahead on its own for sequential reads; a positioned read has no such hint.
void expect_read(int, std::uint64_t, std::uint64_t) noexcept {}

cache_state read_at_probing(int fd, std::uint64_t offset, void* dst, std::size_t n) {
    read_at(fd, offset, dst, n);
    return cache_state::unknown;
}

// Ordinary heap memory: Windows gives large pages only to accounts with the right to lock pages.
std::shared_ptr<std::uint8_t> read_buffer(std::size_t size) {
    return std::shared_ptr<std::uint8_t>(new std::uint8_t[size > 0 ? size : 1], std::default_delete<std::uint8_t[]>());
}

void reserve_large(std::vector<std::uint8_t>& bytes, std::size_t size) { bytes.reserve(size); }

}  // namespace psd::file_io
