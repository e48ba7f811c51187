// Slimming one document on disk: open, clean, write a temporary file next to it, read that back
// and compare structures, then swap it in through a backup. The user's content always exists
// under the document's name or the backup name.
#pragma once

#include "slim/file_layer.h"
#include "base/report.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace slim {

struct process_result {
    std::int64_t bytes_saved = 0;
    int modifications = 0;
    // Nothing would have been removed (at any depth the run reaches): the document was left as
    // it was, not rewritten.
    bool nothing_to_remove = false;
};

// Returns when the document has been slimmed and replaced, or found to hold nothing to remove
// and left untouched (same file, bytes and modification time); throws
// slim::failure (or any exception describe_failure understands) when the document fails.
// PROGRESS records count from 0 to 100 for the document. With keep_dates, a slimmed document
// keeps its modification time (see output_file::keep_times_of); without it, it has the time of
// its rewrite.
process_result process_file(const std::string& path, bool deep, const report_fn& report,
                            file_layer& files = file_layer::system(), bool keep_dates = false);

constexpr std::size_t no_name_limit = static_cast<std::size_t>(-1);

// Names used next to a document while it is replaced, for a folder whose file names may be at
// most name_max bytes long. A name that would be longer keeps the start of the document's name
// (whole UTF-8 characters), then "~" and eight hexadecimal digits computed from the whole name:
// the same document always gets the same shortened names, so a later run finds them. The
// temporary name is "." + the name without its extension + ".psdslim_" + the random part + the
// extension as the document writes it, so that documents whose names differ only in the case of
// the extension never share one.
std::string temporary_name_for(const std::string& path, const std::string& random_part,
                               std::size_t name_max = no_name_limit);
std::string backup_name_for(const std::string& path, std::size_t name_max = no_name_limit);
// Whether a file name is one of the temporary names temporary_name_for gives this document.
bool is_temporary_name_for(const std::string& path, const std::string& name, std::size_t name_max = no_name_limit);
std::string file_name_of(const std::string& path);
// The folder part of a path ("." for a bare name, "/" for the root).
std::string folder_of(const std::string& path);
// Eight random characters of the kind a temporary name carries.
std::string random_part();

}  // namespace slim
