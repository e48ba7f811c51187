// The TIFF reader and editor on arbitrary bytes, plain, with deep (the embedded documents of
// Photoshop's layer data) and with cuts rounded to blocks (as where the new file shares the image
// data; a small block, so that small inputs move): see image_fuzz.h for what counts as a finding.
#include "tiff/tiff.h"
#include "image_fuzz.h"

namespace {

formats::image_edit slim_plain(const std::vector<std::uint8_t>& file) { return formats::tiff::slim(file); }
formats::image_edit slim_deep(const std::vector<std::uint8_t>& file) { return formats::tiff::slim(file, true); }
formats::image_edit slim_blocks(const std::vector<std::uint8_t>& file) {
    return formats::tiff::slim(file, false, {}, 16);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    image_fuzz::run("fuzz_tiff", slim_plain, formats::tiff::verify, data, size);
    image_fuzz::run("fuzz_tiff (deep)", slim_deep, formats::tiff::verify, data, size);
    image_fuzz::run("fuzz_tiff (blocks)", slim_blocks, formats::tiff::verify, data, size);
    return 0;
}
