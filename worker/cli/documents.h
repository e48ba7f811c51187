// The documents a command line names: each PATH is a document or a folder searched with its
// subfolders, by the rules of the window's file list.
#pragma once

#include "cli/texts.h"

#include <string>
#include <vector>

namespace cli {

struct found_document {
    std::string shown;     // as the person gave it (plus the names found below a folder)
    std::string resolved;  // absolute, links followed: what the slimming code is given
};

// A PATH that gives no document, and why.
struct refused_path {
    std::string shown;
    std::string kind;  // "NotFound", "NotADocument", "NoDocuments", "FolderUnreadable"
    text reason;
    std::string detail;  // the system's reason, for FolderUnreadable
};

struct intake {
    std::vector<found_document> documents;
    std::vector<refused_path> refused;
};

// Whether a file name is one a folder search takes: ".psd", ".psb", ".png", ".jpg", ".jpeg",
// ".tif" or ".tiff" in any case, and not one of the program's own temporary (".psdslim_" +
// random) or backup (".psdslim_backup") files.
bool is_document_name(const std::string& name);

// The documents the paths give, each once (by resolved path; case-insensitively on Windows), in
// the order of the paths and, inside a folder, by name. A folder search leaves hidden entries
// alone, never goes into a link to a folder, and takes a link to a file only when the file lies
// inside the folder searched. A document named directly is taken through links. A document that
// exists only under its backup name (a run was cut off between its two renames) is taken under
// its own name, so that slimming it puts it back.
intake collect_documents(const std::vector<std::string>& paths);

}  // namespace cli
