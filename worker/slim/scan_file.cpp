#include "slim/scan_file.h"

#include "psd/document.h"
#include "slim/clean_document.h"

#include <memory>
#include <set>

namespace slim {

scan_result scan_file(const std::string& path, bool deep) {
    const std::unique_ptr<psd::document> document = psd::document::open_file(path);
    scan_result result;
    // Unedited, the document saves as its source: this is its size, read from no byte of it.
    result.size = document->saved_size();
    std::set<std::string> seen;
    // Without block padding: the figure is what a run saves where it copies the document.
    const clean_result cleaned = clean_document(*document, deep, seen, 0, {}, 0);
    result.removed = cleaned.removed;
    result.embedded = cleaned.changed;
    result.ancestors = cleaned.ancestors;
    result.history_entries = cleaned.history_entries;
    if (!cleaned.nothing_removed())
        result.bytes_removable =
            static_cast<std::int64_t>(result.size) - static_cast<std::int64_t>(document->saved_size());
    return result;
}

}  // namespace slim
