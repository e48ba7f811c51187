#include "tamsley/job_loop.h"

#include "base/messages.h"
#include "tamsley/platform.h"
#include "tamsley/report_writer.h"

#include <optional>

namespace tamsley {

namespace {

// The report lines of the window's job. A document's lines are written as its work goes on, a
// step's line before the step, except those that come in a burst: the records of a document
// that waited behind an earlier one's replacement, given out after it, and a document's result.
// Those go out together, a document's in one write (held_lines.h).
class report_line_sink : public document_sink {
public:
    report_line_sink(const std::vector<std::string>& files, const std::vector<std::string>& listed)
        : files_(files), listed_(listed), total_units_(static_cast<int>(files.size()) * 100) {}

    slim::report_fn started(std::size_t index, std::size_t) override {
        // A document begun while an earlier one still waits for its result reports into a store,
        // given out after that result (run_documents). Only a document that is small is held,
        // though: the store is not kept where the document is tried again on its own (a job
        // that lists it twice), and a large document's steps take seconds each.
        const bool behind_earlier = index > finished_;
        bool may_hold = false;
        if (behind_earlier) {
            const std::optional<std::uint64_t> size = platform::file_size(files_[index]);
            may_hold = size && *size < largest_held_document;
        }
        return scaled_emit(static_cast<int>(index) * 100, total_units_, may_hold);
    }

    void finished(std::size_t index, std::size_t, const document_outcome& outcome) override {
        report(index, outcome);
        // The document's lines end with its result: out with every line held before it.
        report_lines().flush();
        finished_ = index + 1;
    }

    done_summary summary;

private:
    void report(std::size_t index, const document_outcome& outcome) {
        // The page knows a document by the path it wrote into the job.
        const std::string& item_path = index < listed_.size() ? listed_[index] : files_[index];
        if (outcome.ok && outcome.result.nothing_to_remove) {
            ++summary.unchanged;
            emit_item(Protocol::ItemStatus::NothingToRemove, item_path, true);
            return;
        }
        if (outcome.ok) {
            ++summary.exported;
            summary.bytes_saved += outcome.result.bytes_saved;
            summary.modifications += outcome.result.modifications;
            emit_item(Protocol::ItemStatus::Ok, item_path, true);
            return;
        }
        ++summary.failed;
        const std::string name = slim::file_name_of(files_[index]);
        const int base = static_cast<int>(index) * 100;
        const slim::report_fn held = [](const slim::record& record) { emit(record, true); };
        slim::log_line(held, slim::text_of(slim::message::failed, {name, outcome.kind, outcome.message}));
        slim::progress(held, base + 100, total_units_, slim::text_of(slim::message::step_failed, {name}));
        emit_item(Protocol::ItemStatus::Failed, item_path, true);
    }

    const std::vector<std::string>& files_;
    const std::vector<std::string>& listed_;
    int total_units_;
    // Documents with a result so far (results come in order).
    std::size_t finished_ = 0;
};

}  // namespace

int run_scan_job(const std::vector<std::string>& files, const std::vector<std::string>& listed, bool deep) {
    if (files.empty()) {
        emit_error(slim::text_of(slim::message::nothing_to_do));
        return exit_nothing_to_do;
    }
    const int total_units = static_cast<int>(files.size()) * 100;
    done_summary summary;
    // A document's lines come together once it is scanned: one write each.
    const slim::report_fn held = [](const slim::record& record) { emit(record, true); };
    scan_documents(files, deep, [&](std::size_t index, const scan_outcome& outcome) {
        const std::string& item_path = index < listed.size() ? listed[index] : files[index];
        const std::string name = slim::file_name_of(files[index]);
        const int base = static_cast<int>(index) * 100;
        if (!outcome.ok) {
            ++summary.failed;
            slim::log_line(held, slim::text_of(slim::message::failed, {name, outcome.kind, outcome.message}));
            slim::progress(held, base + 100, total_units, slim::text_of(slim::message::step_failed, {name}));
            emit_scan(Protocol::ScanStatus::Failed, 0, 0, 0, 0, item_path, true);
        } else {
            const slim::scan_result& r = outcome.result;
            ++(r.removable() ? summary.exported : summary.unchanged);
            slim::progress(held, base + 100, total_units, slim::text_of(slim::message::step_done, {name}));
            emit_scan(r.removable() ? Protocol::ScanStatus::Removable : Protocol::ScanStatus::Clean,
                      r.bytes_removable, r.ancestors, r.history_entries, r.embedded, item_path, true);
        }
        report_lines().flush();
    });
    emit_done(summary);
    return summary.failed == 0 ? exit_all_succeeded : exit_some_failed;
}

int run_job(const std::vector<std::string>& files, const std::vector<std::string>& listed, bool deep,
            bool keep_dates) {
    if (files.empty()) {
        emit_error(slim::text_of(slim::message::nothing_to_do));
        return exit_nothing_to_do;
    }
    report_line_sink sink(files, listed);
    run_documents(files, deep, keep_dates, sink);
    emit_done(sink.summary);
    return sink.summary.failed == 0 ? exit_all_succeeded : exit_some_failed;
}

}  // namespace tamsley
