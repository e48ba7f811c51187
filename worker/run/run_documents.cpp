#include "run/run_documents.h"

#include "base/failure.h"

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
    const slim::failure f = slim::describe_failure(error);
    document_outcome outcome;
    outcome.kind = f.kind_name();
    outcome.message = f.what();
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
        // Records held back while documents before this one still wait in the batch.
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
                if (r.result.bytes_before >= 0) w->outcome.bytes_before = r.result.bytes_before;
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
            waiting* const self = w.get();
            const slim::report_fn report =
                queue.empty() ? w->report
                              : slim::report_fn([self](const slim::record& r) { self->records.push_back(r); });
            try {
                w->in_batch = batch.add(files[index], deep, report, w->outcome.result, keep_dates);
                w->outcome.ok = !w->in_batch;
                if (w->outcome.ok && w->outcome.result.bytes_before >= 0)
                    w->outcome.bytes_before = w->outcome.result.bytes_before;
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

}  // namespace tamsley
