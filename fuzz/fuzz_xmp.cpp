// XMP cleaning on arbitrary bytes: clean_xmp_packet must never crash, and what it writes back
// must itself be a packet it accepts, with nothing left to remove.
#include "slim/xmp.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "fuzz_xmp: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const slim::xmp_result result = slim::clean_xmp_packet(data, size);

    if (result.removed < 0) fail("negative removal count");
    if (!result.parsed && result.removed != 0) fail("a packet that did not parse was edited");
    if (result.removed == 0) {
        if (!result.packet.empty()) fail("a packet without removals came back rewritten");
        return 0;
    }
    if (result.packet.empty()) fail("a packet with removals came back empty");

    // The rewritten packet is stored in the document; the next run reads it again.
    const slim::xmp_result again = slim::clean_xmp_packet(result.packet.data(), result.packet.size());
    if (!again.parsed) fail("the rewritten packet is not accepted as XML");
    if (again.removed != 0) fail("the rewritten packet still holds a removed property");
    return 0;
}
