#include "slim/bulk_sharing.h"

#include "psd/extent_sharing.h"
#include "slim/process_file.h"

#include <map>
#include <sys/stat.h>
#include <utility>

namespace slim {

std::uint64_t sharing_block_for(const std::string& path, std::uint64_t size, std::size_t name_max) {
    if (size < sharing_threshold) return 0;
    const std::string folder = folder_of(path);
    struct stat st;
    if (::stat(folder.c_str(), &st) != 0) return 0;
    // Keyed by the device too: another file system mounted on the same folder gets its own probe.
    static std::map<std::pair<std::string, std::uint64_t>, std::uint64_t> probed;
    const auto key = std::make_pair(folder, std::uint64_t(st.st_dev));
    const auto known = probed.find(key);
    if (known != probed.end()) return known->second;
    const std::uint64_t block = psd::extent_sharing::probe(path, temporary_name_for(path, random_part(), name_max));
    probed.emplace(key, block);
    return block;
}

}  // namespace slim
