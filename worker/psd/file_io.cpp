// The part of the codec's file access that is the same on every system: the C runtime's error
// texts and errno failures.
#include "file_io.h"

#include "document.h"

#include <cerrno>
#include <cstring>

namespace psd::file_io {

std::string system_message(int error_number) {
    const char* text = std::strerror(error_number);
    return text ? std::string(text) : "error " + std::to_string(error_number);
}

void throw_errno() {
    const int e = errno;
    throw io_error::from_errno(system_message(e), e);
}

}  // namespace psd::file_io
