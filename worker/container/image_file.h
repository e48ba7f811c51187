// The file formats the worker slims besides Photoshop documents, told apart by their first bytes
// (never by the file's name), and the whole-file reading they share.
#pragma once

#include "container/image_edit.h"
#include "base/report.h"

#include <cstdint>
#include <string>
#include <vector>

namespace formats {

enum class file_format { photoshop, png, jpeg, tiff };

// The format the bytes at the start of a file announce. Anything that is not a PNG, a JPEG or a
// TIFF is taken for a Photoshop document, whose reader gives its own reason when it is not one.
file_format format_of(const std::uint8_t* head, std::size_t size);
// The same for a file on disk (its first bytes); throws psd::io_error.
file_format format_of_file(const std::string& path);

// The whole file; throws psd::io_error.
std::vector<std::uint8_t> read_file(const std::string& path);

// Slims a PNG, JPEG or TIFF in memory (see png.h, jpeg.h and tiff.h). deep reaches the documents
// embedded in a TIFF's layer data; PNG and JPEG files have none.
image_edit slim_image(file_format format, const std::vector<std::uint8_t>& file, bool deep = false,
                      const slim::report_fn& report = {});
// Compares the written file with the original and the edit (see png.h, jpeg.h and tiff.h).
void verify_image(file_format format, const std::vector<std::uint8_t>& original, const image_edit& edit,
                  const std::vector<std::uint8_t>& written);

}  // namespace formats
