#include "slim/bulk_sharing.h"

#include "psd/extent_sharing.h"
#include "slim/process_file.h"

#include <map>
#include <random>
#include <sys/stat.h>
#include <utility>

namespace slim {

namespace {

std::string folder_of(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Eight characters of a temporary name, so that a probe left behind by a killed run is one of the
// temporary files the next run clears away.
std::string random_part() {
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789_";
    static std::mt19937_64 generator{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, sizeof(alphabet) - 2);
    std::string out(8, ' ');
    for (char& c : out) c = alphabet[pick(generator)];
    return out;
}

}  // namespace

std::uint64_t sharing_block_for(const std::string& path, std::uint64_t size) {
    if (size < sharing_threshold) return 0;
    const std::string folder = folder_of(path);
    struct stat st;
    if (::stat(folder.c_str(), &st) != 0) return 0;
    // Keyed by the device too: another file system mounted on the same folder gets its own probe.
    static std::map<std::pair<std::string, std::uint64_t>, std::uint64_t> probed;
    const auto key = std::make_pair(folder, std::uint64_t(st.st_dev));
    const auto known = probed.find(key);
    if (known != probed.end()) return known->second;
    const std::uint64_t block = psd::extent_sharing::probe(path, temporary_name_for(path, random_part()));
    probed.emplace(key, block);
    return block;
}

}  // namespace slim
