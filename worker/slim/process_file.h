// Slimming one document on disk: open, clean, write a temporary file next to it, read that back
// and compare structures, then swap it in through a backup. The user's content always exists
// under the document's name or the backup name.
#pragma once

#include "slim/file_layer.h"
#include "slim/report.h"

#include <cstdint>
#include <string>

namespace slim {

struct process_result {
    std::int64_t bytes_saved = 0;
    int modifications = 0;
    bool ok = false;
};

// Throws slim::failure (or any exception describe_failure understands) when the document fails.
process_result process_file(const std::string& path, bool deep, int base_progress,
                            const report_fn& report, file_layer& files = file_layer::system());

// Names used next to a document while it is replaced.
std::string temporary_name_for(const std::string& path, const std::string& random_part);
std::string backup_name_for(const std::string& path);
// Whether a file name is one of the temporary names temporary_name_for gives this document.
bool is_temporary_name_for(const std::string& path, const std::string& name);
std::string file_name_of(const std::string& path);

}  // namespace slim
