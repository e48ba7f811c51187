// The PNG and JPEG editors on arbitrary bytes, the way the worker uses them: slim in memory, then
// read the new file back and verify it against the original.
//
// Rejecting a file (format_error) is a normal outcome. Anything else is a finding: a crash or
// sanitizer report, another exception, and these broken promises:
// - a file with nothing to remove gives no new bytes;
// - a new file verifies against the original and the edit it came from, is no larger than the
//   original, and slimmed again finds nothing more to remove.
#pragma once

#include "container/image_edit.h"
#include "psd/document.h"
#include "base/failure.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace image_fuzz {

[[noreturn]] inline void fail(const char* target, const char* what) {
    std::fprintf(stderr, "%s: %s\n", target, what);
    std::abort();
}

using slim_fn = formats::image_edit (*)(const std::vector<std::uint8_t>&);
using verify_fn = void (*)(const std::vector<std::uint8_t>&, const formats::image_edit&, const std::vector<std::uint8_t>&);

inline void run(const char* target, slim_fn slim, verify_fn verify, const std::uint8_t* data, std::size_t size) {
    const std::vector<std::uint8_t> file(data, data + size);
    formats::image_edit edit;
    try {
        edit = slim(file);
    } catch (const psd::format_error&) {
        return;
    }
    if (edit.nothing_removed()) {
        if (!edit.bytes.empty()) fail(target, "nothing was removed, yet new bytes were made");
        return;
    }
    if (edit.bytes.size() > file.size()) fail(target, "the slimmed file is larger than the original");
    try {
        verify(file, edit, edit.bytes);
    } catch (const slim::failure& f) {
        std::fprintf(stderr, "%s: %s\n", target, f.what());
        fail(target, "the slimmed file does not verify");
    }
    try {
        if (!slim(edit.bytes).nothing_removed()) fail(target, "a slimmed file still holds something to remove");
    } catch (const psd::format_error&) {
        fail(target, "a slimmed file cannot be read again");
    }
}

}  // namespace image_fuzz
