#include "slim/scan_file.h"

#include "formats/image_file.h"
#include "formats/tiff.h"
#include "psd/document.h"
#include "psd/source.h"
#include "slim/clean_document.h"

#include <memory>
#include <set>

namespace slim {

namespace {

// A PNG, JPEG or TIFF: the figure is exact, the new file being made as a run makes it (a TIFF as
// pieces, without reading its image data).
scan_result scan_image(const std::string& path, formats::file_format format, bool deep) {
    formats::image_edit edit;
    scan_result result;
    if (format == formats::file_format::tiff) {
        const std::shared_ptr<const psd::source> file = psd::open_file_source(path);
        edit = formats::tiff::slim(*file, deep);
        result.size = file->size();
    } else {
        const std::vector<std::uint8_t> file = formats::read_file(path);
        edit = formats::slim_image(format, file, deep);
        result.size = file.size();
    }
    result.removed = edit.removed;
    result.embedded = edit.embedded;
    result.ancestors = edit.entries.ancestors;
    result.history_entries = edit.entries.history_entries;
    if (!edit.nothing_removed())
        result.bytes_removable = static_cast<std::int64_t>(result.size) - static_cast<std::int64_t>(edit.new_size());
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
