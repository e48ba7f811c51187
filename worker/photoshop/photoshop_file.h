// A Photoshop document (PSD or PSB) as a container (see container/container.h): read through the
// document codec, its XMP and those of its embedded documents cleaned in place, saved as the codec
// saves (the unchanged bulk copied, or shared with the original), and checked by its structure.
#pragma once

#include "container/container.h"
#include "psd/source.h"

#include <memory>
#include <string>

namespace photoshop {

// The document read through file (opened once by the caller); throws what reading it throws
// (psd::format_error when it is not a Photoshop document: the factory takes every file no other
// container claims for one).
std::unique_ptr<container::file> open_source(std::shared_ptr<const psd::source> file, container::purpose why,
                                             const container::share_block_fn& share_block);

}  // namespace photoshop
