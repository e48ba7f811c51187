// The PNG reader and editor on arbitrary bytes: see image_fuzz.h for what counts as a finding.
#include "png/png.h"
#include "image_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    image_fuzz::run("fuzz_png", formats::png::slim, formats::png::verify, data, size);
    return 0;
}
