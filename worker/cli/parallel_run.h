// `Tamsley slim --jobs N`: the documents of a run slimmed by N child processes of the worker
// itself, each given a few documents at a time, which it replaces together (sharing their
// flushes). A crash in one document's work ends one child; the documents it had not answered yet
// are tried again one at a time, so that the crash fails that document only.
#pragma once

#include "cli/texts.h"
#include "run/run_documents.h"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace cli {

// Where the children's results go. Called from several threads, but never two calls at once.
class parallel_sink {
public:
    virtual ~parallel_sink() = default;
    // Document index is about to be given to a child (nothing of it has been touched yet). The
    // child measures its sizes itself and reports them with its result.
    virtual void dispatched(std::size_t index) = 0;
    // The result of document index; in the order of the documents, whatever order they end in.
    virtual void finished(std::size_t index, std::size_t count, const tamsley::document_outcome& outcome) = 0;
    // handled documents of count have a result, the last of them named name.
    virtual void progressed(std::size_t handled, std::size_t count, const std::string& name) = 0;
    // The run was asked to stop: the children finish their current documents.
    virtual void stopping() = 0;
};

// The kind of failure of a document whose child ended without a result for it.
constexpr const char* child_failure_kind = "WorkerCrashed";

// Slims files with up to jobs children of program (`program slim --json --paths-from-stdin
// [--deep] [--keep-dates]`), each started once and given its documents on its standard input a
// group at a time (each path ended by a NUL byte, the group by an empty entry), one group ahead:
// the next group is given as soon as the child has written the records of the one before the
// group it works on, so that it replaces one group while it slims the next. A run starts as many
// processes as it has lanes, not one per share. A child that ends without the record of its only document fails that document alone,
// one that ends in the middle of several has them tried again one by one, and a new child takes
// the next ones. stop_requested is asked while the run goes
// on: once it says yes, the children are asked to stop after their current documents and no more
// are given out. Returns how many documents have a result.
std::size_t run_in_children(const std::string& program, const std::vector<std::string>& files, bool deep,
                            bool keep_dates, int jobs, language lang, parallel_sink& sink,
                            const std::function<bool()>& stop_requested);

}  // namespace cli
