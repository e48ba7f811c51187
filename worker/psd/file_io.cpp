#include "file_io.h"

#include "document.h"

#include <cerrno>
#include <cstring>
#include <limits>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace psd::file_io {

std::string system_message(int error_number) {
    const char* text = std::strerror(error_number);
    return text ? std::string(text) : "error " + std::to_string(error_number);
}

namespace {
[[noreturn]] void throw_errno() { const int e = errno; throw io_error::from_errno(system_message(e), e); }
}  // namespace

#ifdef _WIN32

namespace {

std::wstring widen(const std::string& utf8) {
    if (utf8.empty()) return {};
    int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), int(utf8.size()), nullptr, 0);
    if (n <= 0) throw io_error(system_message(EINVAL));
    std::wstring out(std::size_t(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), out.data(), n);
    return out;
}

// The system's text for a Windows error code, as UTF-8.
[[noreturn]] void throw_last_error() {
    const DWORD code = GetLastError();
    wchar_t* text = nullptr;
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string message;
    if (n > 0 && text) {
        int size = WideCharToMultiByte(CP_UTF8, 0, text, int(n), nullptr, 0, nullptr, nullptr);
        message.resize(std::size_t(size > 0 ? size : 0));
        if (size > 0) WideCharToMultiByte(CP_UTF8, 0, text, int(n), message.data(), size, nullptr, nullptr);
        LocalFree(text);
    }
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
        message.pop_back();
    if (message.empty()) message = "error " + std::to_string(code);
    throw io_error(message);
}

HANDLE handle_of(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

}  // namespace

int open_read_only(const std::string& path) {
    // Others may read, rename and delete the file while it is open (the worker renames a
    // document it still has open); nobody may write to it.
    HANDLE h = CreateFileW(widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) throw_last_error();
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDONLY | _O_BINARY);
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
    auto* in = static_cast<const unsigned char*>(data);
    while (n > 0) {
        unsigned chunk = unsigned(n > (1u << 30) ? (1u << 30) : n);
        int put = _write(fd, in, chunk);
        if (put < 0) throw_errno();
        in += put;
        n -= std::size_t(put);
    }
}

#else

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
        if (offset > std::uint64_t(std::numeric_limits<off_t>::max()))
            throw io_error(system_message(EOVERFLOW));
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

#endif

}  // namespace psd::file_io
