// The TIFF reader and editor on arbitrary bytes: see image_fuzz.h for what counts as a finding.
#include "formats/tiff.h"
#include "image_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    image_fuzz::run("fuzz_tiff", formats::tiff::slim, formats::tiff::verify, data, size);
    return 0;
}
