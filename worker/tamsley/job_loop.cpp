#include "tamsley/job_loop.h"

#include "slim/failure.h"
#include "slim/messages.h"
#include "tamsley/report_writer.h"

#include <chrono>
#include <exception>
#include <memory>

namespace tamsley {

namespace {

// When the documents waiting in a batch are replaced: at this many, at this many bytes, or once
// the first of them has waited this long. Small documents then share their flushes; the window
// still sees results come in at a steady pace, and a run holds at most this much in new files
// beside their documents.
constexpr std::size_t batch_documents = 64;
constexpr std::uint64_t batch_bytes = std::uint64_t(256) << 20;
constexpr std::chrono::milliseconds batch_wait{1500};

document_outcome failed_outcome(std::exception_ptr error) {
    document_outcome outcome;
    try {
        std::rethrow_exception(error);
    } catch (...) {
        const slim::failure f = slim::describe_failure(std::current_exception());
        outcome.kind = f.kind_name();
        outcome.message = f.what();
    }
    return outcome;
}

}  // namespace

std::size_t run_documents(const std::vector<std::string>& files, bool deep, bool keep_dates, document_sink& sink,
                          const std::function<bool()>& stop_requested) {
    // The documents go through one batch (see slim::replacement_batch), which replaces them a
    // number at a time. Every document's records and result still reach the sink in the order of
    // the documents, as if each were done before the next began: the records of a document that
    // follows one still waiting in the batch are held back, and given out after that one's
    // result.
    struct waiting {
        std::size_t index = 0;
        bool in_batch = false;
        document_outcome outcome;  // when not in_batch
        slim::report_fn report;    // the sink's
        bool held = false;         // records go to `records` until the documents before are done
        std::vector<slim::record> records;
    };
    slim::replacement_batch batch;
    std::vector<std::unique_ptr<waiting>> queue;
    std::chrono::steady_clock::time_point first_added;
    const auto commit = [&] {
        std::vector<slim::replacement_batch::outcome> replaced = batch.commit();
        std::size_t next = 0;
        for (const std::unique_ptr<waiting>& w : queue) {
            if (w->in_batch) {
                const slim::replacement_batch::outcome& r = replaced[next++];
                if (r.error) {
                    w->outcome = failed_outcome(r.error);
                } else {
                    w->outcome.ok = true;
                    w->outcome.result = r.result;
                }
            }
            for (const slim::record& record : w->records)
                if (w->report) w->report(record);
            sink.finished(w->index, files.size(), w->outcome);
        }
        queue.clear();
    };
    std::size_t index = 0;
    for (; index < files.size(); ++index) {
        if (stop_requested && stop_requested()) break;
        auto w = std::make_unique<waiting>();
        w->index = index;
        w->report = sink.started(index, files.size());
        for (int attempt = 0;; ++attempt) {
            w->held = !queue.empty();
            waiting* const self = w.get();
            const slim::report_fn report = w->held ? slim::report_fn([self](const slim::record& r) {
                self->records.push_back(r);
            })
                                                   : w->report;
            try {
                w->in_batch = batch.add(files[index], deep, report, w->outcome.result, keep_dates);
                w->outcome.ok = !w->in_batch;
                if (w->in_batch && batch.size() == 1) first_added = std::chrono::steady_clock::now();
            } catch (const slim::failure& f) {
                // The document may be one the batch holds already (a job may list a document
                // twice): the batch is replaced first, and the document tried again after it.
                if (f.kind() == slim::failure_kind::lock && attempt == 0 && batch.size() > 0) {
                    commit();
                    w->records.clear();
                    continue;
                }
                w->outcome = failed_outcome(std::current_exception());
            } catch (...) {
                w->outcome = failed_outcome(std::current_exception());
            }
            break;
        }
        if (!w->in_batch && queue.empty()) {
            sink.finished(index, files.size(), w->outcome);
            continue;
        }
        queue.push_back(std::move(w));
        if (batch.size() >= batch_documents || batch.bytes() >= batch_bytes ||
            (batch.size() > 0 && std::chrono::steady_clock::now() - first_added >= batch_wait))
            commit();
    }
    commit();
    return index;
}

namespace {

// The report lines of the window's job.
class report_line_sink : public document_sink {
public:
    report_line_sink(const std::vector<std::string>& files, const std::vector<std::string>& listed)
        : files_(files), listed_(listed), total_units_(static_cast<int>(files.size()) * 100) {}

    slim::report_fn started(std::size_t index, std::size_t) override {
        return scaled_emit(static_cast<int>(index) * 100, total_units_);
    }

    void finished(std::size_t index, std::size_t, const document_outcome& outcome) override {
        // The page knows a document by the path it wrote into the job.
        const std::string& item_path = index < listed_.size() ? listed_[index] : files_[index];
        if (outcome.ok && outcome.result.nothing_to_remove) {
            ++summary.unchanged;
            emit_item(Protocol::ItemStatus::NothingToRemove, item_path);
            return;
        }
        if (outcome.ok) {
            ++summary.exported;
            summary.bytes_saved += outcome.result.bytes_saved;
            summary.modifications += outcome.result.modifications;
            emit_item(Protocol::ItemStatus::Ok, item_path);
            return;
        }
        ++summary.failed;
        const std::string name = slim::file_name_of(files_[index]);
        const int base = static_cast<int>(index) * 100;
        slim::log_line(emit, slim::text_of(slim::message::failed, {name, outcome.kind, outcome.message}));
        slim::progress(emit, base + 100, total_units_, slim::text_of(slim::message::step_failed, {name}));
        emit_item(Protocol::ItemStatus::Failed, item_path);
    }

    done_summary summary;

private:
    const std::vector<std::string>& files_;
    const std::vector<std::string>& listed_;
    int total_units_;
};

}  // namespace

std::size_t scan_documents(const std::vector<std::string>& files, bool deep,
                           const std::function<void(std::size_t, const scan_outcome&)>& each,
                           const std::function<bool()>& stop_requested) {
    std::size_t index = 0;
    for (; index < files.size(); ++index) {
        if (stop_requested && stop_requested()) break;
        scan_outcome outcome;
        try {
            outcome.result = slim::scan_file(files[index], deep);
            outcome.ok = true;
        } catch (...) {
            const slim::failure f = slim::describe_failure(std::current_exception());
            outcome.kind = f.kind_name();
            outcome.message = f.what();
        }
        each(index, outcome);
    }
    return index;
}

int run_scan_job(const std::vector<std::string>& files, const std::vector<std::string>& listed, bool deep) {
    if (files.empty()) {
        emit_error(slim::text_of(slim::message::nothing_to_do));
        return exit_nothing_to_do;
    }
    const int total_units = static_cast<int>(files.size()) * 100;
    done_summary summary;
    scan_documents(files, deep, [&](std::size_t index, const scan_outcome& outcome) {
        const std::string& item_path = index < listed.size() ? listed[index] : files[index];
        const std::string name = slim::file_name_of(files[index]);
        const int base = static_cast<int>(index) * 100;
        if (!outcome.ok) {
            ++summary.failed;
            slim::log_line(emit, slim::text_of(slim::message::failed, {name, outcome.kind, outcome.message}));
            slim::progress(emit, base + 100, total_units, slim::text_of(slim::message::step_failed, {name}));
            emit_scan(Protocol::ScanStatus::Failed, 0, 0, 0, 0, item_path);
            return;
        }
        const slim::scan_result& r = outcome.result;
        ++(r.removable() ? summary.exported : summary.unchanged);
        slim::progress(emit, base + 100, total_units, slim::text_of(slim::message::step_done, {name}));
        emit_scan(r.removable() ? Protocol::ScanStatus::Removable : Protocol::ScanStatus::Clean, r.bytes_removable,
                  r.ancestors, r.history_entries, r.embedded, item_path);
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
