// The JPEG reader and editor (Extended XMP included) on arbitrary bytes: see image_fuzz.h for
// what counts as a finding.
#include "jpeg/jpeg.h"
#include "image_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    image_fuzz::run("fuzz_jpeg", formats::jpeg::slim, formats::jpeg::verify, data, size);
    return 0;
}
