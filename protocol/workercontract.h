// What the window program and the worker agree on, in one place both compile against: the
// worker's exit codes, the kinds of report record it writes and the results an ITEM record
// names. Standard C++ only, so that the worker's libraries without Qt can use it as well.
#pragma once

namespace Protocol {

// How a worker process ends.
enum class WorkerExitCode : int {
    AllSucceeded = 0, // every document of the job succeeded
    NothingToDo = 2, // the job lists no document; also a bad command line
    JobUnreadable = 3, // the job file cannot be read; nothing was processed
    // The page books a worker that never ran (or ended before its summary) under the same code:
    // in both cases the job was not worked through.
    NotStarted = JobUnreadable,
    SomeFailed = 4, // the job ran to its end and at least one document failed
};

constexpr int exitStatus(WorkerExitCode code)
{
    return static_cast<int>(code);
}

// The record kinds a worker writes on its standard output, one record a line.
enum class ReportKind {
    Log, // "LOG" message
    Progress, // "PROGRESS" current, total, text
    Error, // "ERROR" message
    Done, // "DONE" summary (a JSON object); the last record of a worker
    Item, // "ITEM" status, path
    Scan, // "SCAN" status, bytes removable, ancestors, history entries, embedded, path
};

// The kind's name on the wire.
constexpr const char *reportKindWireName(ReportKind kind)
{
    switch (kind) {
    case ReportKind::Log:
        return "LOG";
    case ReportKind::Progress:
        return "PROGRESS";
    case ReportKind::Error:
        return "ERROR";
    case ReportKind::Done:
        return "DONE";
    case ReportKind::Item:
        return "ITEM";
    case ReportKind::Scan:
        return "SCAN";
    }
    return "";
}

// The result an ITEM record gives a document; the page reads any status other than "ok" and
// "unchanged" as a failure.
enum class ItemStatus {
    Ok, // "ok": slimmed and replaced
    Failed, // "failed"
    NothingToRemove, // "unchanged": nothing would be removed, the document was left untouched
};

constexpr const char *itemStatusWireName(ItemStatus status)
{
    switch (status) {
    case ItemStatus::Ok:
        return "ok";
    case ItemStatus::NothingToRemove:
        return "unchanged";
    case ItemStatus::Failed:
        break;
    }
    return "failed";
}

// What a SCAN record says of a document: what a run would remove from it, that it holds nothing
// to remove, or that it cannot be read (its failure message comes in the LOG record before).
enum class ScanStatus {
    Removable, // "removable"
    Clean, // "clean"
    Failed, // "failed"
};

constexpr const char *scanStatusWireName(ScanStatus status)
{
    switch (status) {
    case ScanStatus::Removable:
        return "removable";
    case ScanStatus::Clean:
        return "clean";
    case ScanStatus::Failed:
        break;
    }
    return "failed";
}

} // namespace Protocol
