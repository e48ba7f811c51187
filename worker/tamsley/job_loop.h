#pragma once

#include "protocol/workercontract.h"
#include "run/run_documents.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tamsley {

// The exit statuses of Protocol::WorkerExitCode as the program entry returns them.
constexpr int exit_all_succeeded = Protocol::exitStatus(Protocol::WorkerExitCode::AllSucceeded);
constexpr int exit_nothing_to_do = Protocol::exitStatus(Protocol::WorkerExitCode::NothingToDo);
constexpr int exit_job_unreadable = Protocol::exitStatus(Protocol::WorkerExitCode::JobUnreadable);
constexpr int exit_some_failed = Protocol::exitStatus(Protocol::WorkerExitCode::SomeFailed);

// A job's report lines that come in a burst go out together (held_lines.h), a document's in one
// write; the lines of a document of this size or more never wait for others: its steps may take
// long, and a step's line must reach the window as the step begins.
constexpr std::uint64_t largest_held_document = std::uint64_t(16) << 20;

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
