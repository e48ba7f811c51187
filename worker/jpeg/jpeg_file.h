// A JPEG file as a container (see container/container.h).
#pragma once

#include "container/container.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace formats::jpeg {

// Whether the first bytes of a file announce a JPEG.
bool is_jpeg(const std::uint8_t* head, std::size_t size);

// Opens the JPEG at path; throws what reading it throws.
std::unique_ptr<container::file> open_file(const std::string& path, container::purpose why,
                                           const container::share_block_fn& share_block);

}  // namespace formats::jpeg
