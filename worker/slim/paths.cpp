/*
 * Splits a path at its last '/' as plain text, so "a/b/" gives the folder "a/b" and an empty name.
 */
#include "slim/paths.h"

namespace slim {

std::string file_name_of(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string folder_of(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    // For "/a" the cut below would leave an empty string.
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

}  // namespace slim
