#include "slim/scan_file.h"

#include "formats/image_file.h"
#include "psd/document.h"
#include "slim/clean_document.h"

#include <memory>
#include <set>

namespace slim {

namespace {

// A PNG, JPEG or TIFF: the figure is exact, the whole new file being built in memory as a run builds it.
scan_result scan_image(const std::string& path, formats::file_format format, bool deep) {
    const std::vector<std::uint8_t> file = formats::read_file(path);
    const formats::image_edit edit = formats::slim_image(format, file, deep);
    scan_result result;
    result.size = file.size();
    result.removed = edit.removed;
    result.embedded = edit.embedded;
    result.ancestors = edit.entries.ancestors;
    result.history_entries = edit.entries.history_entries;
    if (!edit.nothing_removed())
        result.bytes_removable = static_cast<std::int64_t>(file.size()) - static_cast<std::int64_t>(edit.bytes.size());
    return result;
}

}  // namespace

scan_result scan_file(const std::string& path, bool deep) {
    const formats::file_format format = formats::format_of_file(path);
    if (format != formats::file_format::photoshop) return scan_image(path, format, deep);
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
