// A JPEG file as a container (see container/container.h).
#pragma once

#include "container/container.h"
#include "psd/source.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace formats::jpeg {

// Whether the first bytes of a file announce a JPEG.
bool is_jpeg(const std::uint8_t* head, std::size_t size);

// The JPEG read through file (opened once by the caller); throws what reading it throws.
std::unique_ptr<container::file> open_source(std::shared_ptr<const psd::source> file, container::purpose why,
                                             const container::share_block_fn& share_block);

}  // namespace formats::jpeg
