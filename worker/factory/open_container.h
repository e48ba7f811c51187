// The one place that chooses a file's container, for a run and a scan alike: by the file's first
// bytes, never by its name. A PNG, a JPEG or a TIFF is taken for what its signature says; anything
// else for a Photoshop document, whose reader gives its own reason when it is not one.
#pragma once

#include "container/container.h"
#include "psd/source.h"

#include <memory>
#include <string>

namespace factory {

// Opens the file at path in its container. Throws psd::io_error when its first bytes cannot be
// read, and what opening it in its container throws.
std::unique_ptr<container::file> open_container(const std::string& path, container::purpose why,
                                                const container::share_block_fn& share_block = {});
// The same for a file already open: the container reads it through file.
std::unique_ptr<container::file> open_container(std::shared_ptr<const psd::source> file, container::purpose why,
                                                const container::share_block_fn& share_block = {});

// Whether the file at path starts as one of the containers does (a PNG, a JPEG, a TIFF or a
// Photoshop document, "8BPS"); false for a file that cannot be read or is shorter than 8 bytes.
bool starts_as_container(const std::string& path);

}  // namespace factory
