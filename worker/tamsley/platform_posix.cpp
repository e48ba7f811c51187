#include "tamsley/platform.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace tamsley::platform {

void prepare_process() {
    // A window that closes while a batch runs takes our standard output with it; the batch must
    // still finish, so a broken pipe only drops report lines.
    std::signal(SIGPIPE, SIG_IGN);
    // A file-size limit must fail the write of that one document (EFBIG), not end the batch.
    std::signal(SIGXFSZ, SIG_IGN);
#if defined(__GLIBC__)
    // A document's steps allocate and free buffers of the XMP packet's size one after another
    // (the packet, its two parses, the rewritten packet). By default the allocator hands large
    // blocks back to the system at once and trims the heap as soon as its top is free, so every
    // step faulted the same pages in again (a third of the worker's time on a packet of a few
    // megabytes). The worker lives for one batch: freed memory stays for the next step, and the
    // heap grows in larger steps.
    mallopt(M_MMAP_THRESHOLD, 64 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
    mallopt(M_TOP_PAD, 16 * 1024 * 1024);
#endif
}

std::vector<std::string> arguments(int argc, char** argv) {
    std::vector<std::string> out;
    for (int i = 1; i < argc; ++i) out.emplace_back(argv[i]);
    return out;
}

bool write_standard_output(const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(STDOUT_FILENO, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

std::optional<std::uint64_t> file_size(const std::string& path) {
    struct stat st {};
    if (path.find('\0') != std::string::npos || ::stat(path.c_str(), &st) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(st.st_size);
}

void write_standard_error(const std::string& text) { std::fputs(text.c_str(), stderr); }

}  // namespace tamsley::platform
