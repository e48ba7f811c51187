#include "container/piece_file.h"

#include "base/messages.h"
#include "container/pieces.h"

#include <utility>

namespace container {

namespace {

// What an edit removed, said as a document's cleaning says it.
slim::clean_result cleaned_by(const formats::image_edit& edit) {
    slim::clean_result result;
    result.removed = edit.removed;
    result.changed = edit.embedded;
    result.ancestors = edit.entries.ancestors;
    result.history_entries = edit.entries.history_entries;
    return result;
}

}  // namespace

piece_file::piece_file(std::shared_ptr<const psd::source> original, purpose why, const share_block_fn& share_block)
    : original_(std::move(original)) {
    if (why == purpose::run && share_block) block_ = share_block();
}

slim::clean_result piece_file::clean(bool deep, const slim::report_fn& report) {
    edit_ = edit(*original_, deep, report, block_);
    if (edit_.packet_kept) slim::log_line(report, slim::text_of(slim::message::xmp_kept));
    return cleaned_by(edit_);
}

void piece_file::write(psd::sink& out) { formats::write_pieces(edit_, *original_, out); }

void piece_file::verify(const std::string& written) {
    read_rest(*original_);
    check(*original_, edit_, *psd::open_file_source(written));
}

findings piece_file::scan(bool deep) {
    // Exact: the new file is made as a run makes it, as pieces, without reading the image data;
    // without block padding, and without log lines.
    const formats::image_edit e = edit(*original_, deep, {}, 0);
    read_rest(*original_);
    findings f;
    f.size = original_->size();
    f.cleaned = cleaned_by(e);
    if (!e.nothing_removed())
        f.bytes_removable = static_cast<std::int64_t>(f.size) - static_cast<std::int64_t>(e.new_size());
    return f;
}

}  // namespace container
