// Photoshop's layers in a TIFF: the value of tag 37724 (ImageSourceData) is the text "Adobe
// Photoshop Document Data Block" with its NUL, then the same tagged blocks a document's layer and
// mask section ends with ("Layr"/"Lr16"/"Lr32" with the layer records and channel data, the
// linked-file blocks with the embedded smart objects, patterns, text engine data...).
//
// The blocks are cleaned by the document codec itself: they are read as a document of their own
// (header, empty colour mode data and image resources, a layer and mask section with an empty
// layer info and global mask, made in memory; then the blocks, read where they are; no image
// data), which is cleaned as any document with deep is, saved, and its blocks taken out again. Only the embedded Photoshop
// documents change; every other byte of the blocks must come back as it was.
#pragma once

#include "psd/source.h"
#include "documents/clean_document.h"
#include "base/report.h"

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace formats::tiff_layers {

constexpr std::uint16_t tag = 37724;

// Whether the value starts with the text that layer data starts with, NUL included.
bool has_signature(const std::uint8_t* data, std::size_t size);

struct cleaned_layers {
    slim::clean_result result;
    std::vector<std::uint8_t> value;  // the new value; empty when nothing was removed
};

// Cleans the embedded Photoshop documents of the layer data at any depth, as clean_document with
// deep cleans a document's own (seen: for every value of the same file; their log lines go to
// report). Throws psd::format_error when the value is not layer data whose blocks read exactly
// to its end (as a PSD's or else as a PSB's), and slim::failure (verify) when the cleaned blocks
// differ from the original's anywhere but in the embedded documents stored back.
//
// The layer data is [offset, offset + size) of file: only the structure of its blocks is read, and
// the pixels of its layers only where an embedded document was cleaned (the new value is then
// made in memory).
cleaned_layers clean(const psd::source& file, std::uint64_t offset, std::uint64_t size, std::set<std::string>& seen,
                     const slim::report_fn& report);
cleaned_layers clean(const std::uint8_t* data, std::size_t size, std::set<std::string>& seen,
                     const slim::report_fn& report);

}  // namespace formats::tiff_layers
