// The part of slimming one document that depends on its format: read it, clean it in memory,
// write the new file and prove, by reading that file back, that it is what the writer meant. The
// rest (claims, temporary and backup names, the swap and its recovery) is process_file's, the
// same for every format.
#pragma once

#include "documents/clean_document.h"
#include "slim/file_layer.h"
#include "base/report.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace slim {

class rewrite {
public:
    virtual ~rewrite() = default;
    // Cleans the document in memory (with deep, the embedded documents too, where the format
    // has any). Writes nothing.
    virtual clean_result clean(bool deep, const report_fn& report) = 0;
    // Writes the cleaned document into out (not committed).
    virtual void write(output_file& out) = 0;
    // Reads the written file back; throws failure (verify) unless it matches.
    virtual void verify(const std::string& written) = 0;
    // Whether the new file shares the document's unchanged blocks instead of copying them.
    virtual bool shares_bulk() const { return false; }
    // The document's size, as its open descriptor had it when it was opened.
    virtual std::uint64_t size() const = 0;
};

// Opens the document at path for a rewrite, in the format its first bytes announce: a PNG, a
// JPEG, a TIFF, or else a Photoshop document, reading it through files (see
// file_layer::open_for_reading). Throws what reading it throws. Its size and name_max choose how the
// unchanged bulk of the file is written (see sharing_block_for).
std::unique_ptr<rewrite> open_rewrite(const std::string& path, std::size_t name_max, file_layer& files);

}  // namespace slim
