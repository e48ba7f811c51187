/*
 * Reads the requests one after another in array order; the first failure ends the batch.
 */
#include "batch_read.h"

#include "file_io.h"

namespace psd::batch_read {

void read_all(int fd, const request* requests, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) file_io::read_at(fd, requests[i].offset, requests[i].dst, requests[i].size);
}

}  // namespace psd::batch_read
