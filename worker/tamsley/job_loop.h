#pragma once

#include <string>
#include <vector>

namespace tamsley {

// Exit codes of the worker.
enum exit_code : int {
    exit_all_succeeded = 0,
    exit_nothing_to_do = 2,  // also a bad command line
    exit_job_unreadable = 3,
    exit_some_failed = 4,
};

// Processes the documents of one job in order, reports each document's result in an ITEM record
// as soon as it is known (named by its entry in `listed`, the job's path as written; the resolved
// path where `listed` is shorter) and writes the DONE record; returns the exit code.
int run_job(const std::vector<std::string>& files, const std::vector<std::string>& listed, bool deep);

}  // namespace tamsley
