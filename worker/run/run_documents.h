// The run unit both ways in stand on (the window's job file and the command line): documents
// slimmed or scanned one after the other, each with the same checks and safe replacement, each
// failure confined to its document, the outcomes handed to whoever reports them.
#pragma once

#include "base/report.h"
#include "slim/process_file.h"
#include "slim/scan_file.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tamsley {

// How one document of a run ended.
struct document_outcome {
    bool ok = false;
    slim::process_result result;  // when ok
    std::string kind;             // when not ok: the failure's kind ("IOError", ...)
    std::string message;          // when not ok: the failure's message
    // The document's sizes before and after, where a worker process that slimmed it measured
    // them (its record). Slimmed in this process: the size before as it was read (empty when it
    // was never read, and then the document is as it was), no size after.
    std::optional<std::int64_t> bytes_before;
    std::optional<std::int64_t> bytes_after;
};

// Where a run of documents reports: the window's report lines, or the command line's output.
class document_sink {
public:
    virtual ~document_sink() = default;
    // Document index of count is about to be slimmed; returns the writer its processing reports to.
    virtual slim::report_fn started(std::size_t index, std::size_t count) = 0;
    virtual void finished(std::size_t index, std::size_t count, const document_outcome& outcome) = 0;
};

// Slims the documents in order, each with the same checks and safe replacement (keeping each
// one's modification time with keep_dates), and tells the sink about each. A failure fails that document only. stop_requested (when set) is asked before
// each document: once it says yes, no further document is started. Returns how many documents
// were handled. A document_run given the whole list, then finished, each batch
// replaced before the next documents are begun.
std::size_t run_documents(const std::vector<std::string>& files, bool deep, bool keep_dates, document_sink& sink,
                          const std::function<bool()>& stop_requested = {});

// Documents slimmed in order, given in one list or a group at a time (a worker process of a
// parallel run is given its documents in groups). They are replaced a batch at a time (see
// slim::replacement_batch), and a batch's replacement (the flushes of its new files, the swaps,
// the flushes of its folders) goes on on a thread of its own while the next documents are read,
// cleaned, written and checked: the waits for the disk and the work on the next documents
// overlap. At most one batch is replaced at a time, and documents of at most batch_bytes (see
// the .cpp) wait in the two batches together, as in one. Every document's records and result
// still reach its sink from the calling thread, in the order of the documents, as if each were
// done before the next began.
//
// The overlap is asked for by the caller (beside): a process that dies in the middle of a
// document (a fault of its own) then also cuts short the replacement going on beside it, and
// can leave a document of the earlier batch under its backup's name. That is recoverable (the
// next run of the document puts it back), and a parallel run's parent does so at once, since it
// tries again every document a dead worker left without a result; the window's job and a run in
// one process have no one to do that, and replace each batch before they go on.
class document_run {
public:
    document_run(bool deep, bool keep_dates, bool beside);
    // Waits for a replacement still going on; its results reach no sink (call finish() first).
    ~document_run();
    document_run(const document_run&) = delete;
    document_run& operator=(const document_run&) = delete;

    // Slims the documents in order and tells the sink about each, as run_documents does, and
    // returns how many were handled; `count` in the sink's calls is files.size(). The last batch's
    // replacement may still go on when it returns: its documents' results reach their sink during
    // the next call or in finish(), and the sink must live until then. When it returns, every
    // document of the calls before has its result out.
    std::size_t slim(const std::vector<std::string>& files, document_sink& sink,
                     const std::function<bool()>& stop_requested = {});
    // Waits for the replacement going on, if any, and hands every result still held to its sink.
    void finish();

private:
    struct state;
    std::unique_ptr<state> state_;
};

// How the scan of one document ended.
struct scan_outcome {
    bool ok = false;
    slim::scan_result result;  // when ok
    std::string kind;          // when not ok: the failure's kind, as a run would give it
    std::string message;       // when not ok: the failure's message, as a run would give it
};

// Scans the documents in order without writing anything and hands each outcome to each (the
// document's index, its outcome). stop_requested as for run_documents. Returns how many
// documents were scanned.
std::size_t scan_documents(const std::vector<std::string>& files, bool deep,
                           const std::function<void(std::size_t, const scan_outcome&)>& each,
                           const std::function<bool()>& stop_requested = {});

}  // namespace tamsley
