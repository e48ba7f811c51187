// The worker's side of the job file: plain C++ (the JSON comes from nlohmann-json), so that the
// worker links no Qt. The window's side, which writes jobs with Qt's JSON, is jobwriter.h.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace Protocol {

// A slimming job as the worker reads it. Text is UTF-8; paths have "/" separators.
struct WorkerJob
{
    bool deep = false;
    // Only scan the documents (what a run would remove), writing nothing.
    bool scan = false;
    // Each slimmed document keeps its modification time.
    bool keepDates = false;
    std::vector<std::string> files; // absolute and resolved (resolvePath)
    // The "files" entries exactly as the job file gives them. A worker names a document by this
    // form in its ITEM record, so that the page finds the row it wrote even when the path runs
    // through a link.
    std::vector<std::string> listedFiles;
};

// Reads a slimming job as the worker does: the file as UTF-8 JSON, which must be an object.
// "files" defaults to an empty list and every entry must be a string; "deep", "scan" and
// "keepDates" are taken
// by their truth value (false, null, 0, "", [] and {} are false, any other value true); other
// keys are ignored. Every path is made absolute against the current working directory and resolved with
// resolvePath().
// Returns false with a reason in errorString when the file is missing or unreadable, is not JSON
// (invalid UTF-8 and "\u" escapes of a lone surrogate included) or not a JSON object, or when
// "files" is not an array or holds an entry that is not a string; *job is then unchanged.
bool readSlimmingJob(const std::string &jobPath, WorkerJob *job,
                     std::string *errorString = nullptr);

// The same for job text already in memory.
bool parseSlimmingJob(std::string_view json, WorkerJob *job, std::string *errorString = nullptr);

// Makes path absolute against baseDir and resolves it: symbolic links (and junctions on
// Windows) are followed and "." and ".." removed. The part of the path that exists is resolved
// on disk; the rest (a file that does not exist yet, or at all) is cleaned textually, so every
// path yields an absolute result with "/" separators. A path holding a NUL character is never
// looked up from that character on.
std::string resolvePath(const std::string &path, const std::string &baseDir);

// The current working directory, absolute, with "/" separators; empty when the system cannot
// tell it.
std::string currentDirectory();

} // namespace Protocol
