#pragma once

#include "protocol/workercontract.h"
#include "slim/process_file.h"
#include "slim/report.h"
#include "slim/scan_file.h"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace tamsley {

// The exit statuses of Protocol::WorkerExitCode as the program entry returns them.
constexpr int exit_all_succeeded = Protocol::exitStatus(Protocol::WorkerExitCode::AllSucceeded);
constexpr int exit_nothing_to_do = Protocol::exitStatus(Protocol::WorkerExitCode::NothingToDo);
constexpr int exit_job_unreadable = Protocol::exitStatus(Protocol::WorkerExitCode::JobUnreadable);
constexpr int exit_some_failed = Protocol::exitStatus(Protocol::WorkerExitCode::SomeFailed);

// How one document of a run ended.
struct document_outcome {
    bool ok = false;
    slim::process_result result;  // when ok
    std::string kind;             // when not ok: the failure's kind ("IOError", ...)
    std::string message;          // when not ok: the failure's message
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
// were handled.
std::size_t run_documents(const std::vector<std::string>& files, bool deep, bool keep_dates, document_sink& sink,
                          const std::function<bool()>& stop_requested = {});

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

// The window's scan job: a SCAN record for each document (named as in run_job), the failure
// message of a document that cannot be read in a LOG record before its SCAN record, then DONE
// (exported: documents scanned, unchanged: those with nothing to remove, failed). Returns the
// exit status as run_job does.
int run_scan_job(const std::vector<std::string>& files, const std::vector<std::string>& listed, bool deep);

// The window's job: processes the documents of one job in order, reports each document's result
// in an ITEM record as soon as it is known (named by its entry in `listed`, the job's path as
// written; the resolved path where `listed` is shorter) and writes the DONE record; returns the
// exit status (Protocol::WorkerExitCode).
int run_job(const std::vector<std::string>& files, const std::vector<std::string>& listed, bool deep,
            bool keep_dates = false);

}  // namespace tamsley
