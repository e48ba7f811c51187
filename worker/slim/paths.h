#pragma once

#include <string>

namespace slim {

// The last part of a path (the whole path when it has no '/').
std::string file_name_of(const std::string& path);
// The folder part of a path ("." for a bare name, "/" for the root).
std::string folder_of(const std::string& path);

}  // namespace slim
