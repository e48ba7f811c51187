// Many small reads of one open file made together: headers spread over a large file (a PNG's
// chunk headers, one every few kilobytes), where a call to the system for each would cost more
// than the reading itself. On Linux they go to the system in batches through one io_uring (a
// ring set up once per thread, on first use); where there is none (another system, an older
// kernel, a sandbox that forbids it), they are read one after the other.
#pragma once

#include <cstddef>
#include <cstdint>

namespace psd::batch_read {

// size bytes at offset of the file, into dst.
struct request {
    std::uint64_t offset = 0;
    void* dst = nullptr;
    std::size_t size = 0;
};

// Reads every request in full from the open file fd, as file_io::read_at reads one; throws
// io_error (also when a request runs past the end of the file) once every request has ended.
void read_all(int fd, const request* requests, std::size_t count);

}  // namespace psd::batch_read
