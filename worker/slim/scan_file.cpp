#include "slim/scan_file.h"

#include "container/image_file.h"
#include "jpeg/jpeg.h"
#include "png/png.h"
#include "tiff/tiff.h"
#include "psd/document.h"
#include "psd/source.h"
#include "documents/clean_document.h"

#include <memory>
#include <set>

namespace slim {

namespace {

// A PNG, JPEG or TIFF: the figure is exact, the new file being made as a run makes it, as pieces,
// without reading its image data.
scan_result scan_image(const std::string& path, formats::file_format format, bool deep) {
    const std::shared_ptr<const psd::source> file = psd::open_file_source(path);
    scan_result result;
    result.size = file->size();
    const formats::image_edit edit = format == formats::file_format::tiff  ? formats::tiff::slim(*file, deep)
                                     : format == formats::file_format::png ? formats::png::slim(*file)
                                                                           : formats::jpeg::slim(*file);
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
