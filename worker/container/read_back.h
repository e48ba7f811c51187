// Reading a written image file back for its check: the format's own reader, where a file that
// reader refuses is a failed check rather than a format error of the document.
#pragma once

#include "psd/document.h"

#include <cstdint>
#include <string>
#include <vector>

namespace formats {

// read(written) as the format reads files; when it throws psd::format_error, mismatch(reason),
// which throws.
template <typename File, typename Read, typename Mismatch>
auto read_back(const File& written, Read read, Mismatch mismatch) -> decltype(read(written)) {
    try {
        return read(written);
    } catch (const psd::format_error& e) {
        mismatch(std::string("it cannot be read back (") + e.what() + ")");
        throw;  // mismatch throws; this is never reached
    }
}

}  // namespace formats
