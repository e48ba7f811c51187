// Systems without extent sharing between files that this writer uses: everything is copied.
#include "extent_sharing.h"

namespace psd::extent_sharing {

std::uint64_t probe(const std::string&, const std::string&) { return 0; }

// Never reached: a block size of 0 from probe() keeps copy_sharing_blocks from asking.
std::uint64_t position(int) { return 0; }

std::uint64_t share(int, std::uint64_t, int, std::uint64_t, std::uint64_t) { return 0; }

std::vector<stretch> same_storage(int, std::uint64_t, int, std::uint64_t, std::uint64_t) { return {}; }

}  // namespace psd::extent_sharing
