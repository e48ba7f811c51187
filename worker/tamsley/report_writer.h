// The worker's writers of report lines on standard output.
#pragma once

#include "protocol/workercontract.h"
#include "base/report.h"
#include "tamsley/held_lines.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tamsley {

// The report lines of the process, on standard output (held_lines.h): a line is written at once
// unless its writer says it may be held. Without a standard output (or once the reader has gone
// away) lines are dropped and the work goes on.
held_lines& report_lines();

// Writes one record as a report line, at once or, with may_hold, held (see held_lines).
void emit(const slim::record& record, bool may_hold = false);

// One report line: the kind and the fields joined by TAB, ended by a line feed, in UTF-8 (bytes
// that are not UTF-8 become U+FFFD). Every carriage return and line feed inside a field becomes
// one space; TABs inside a field are written as they are.
std::string format_record(Protocol::ReportKind kind, const std::vector<std::string>& fields);

// The totals of the DONE record.
struct done_summary {
    int exported = 0;
    int skipped = 0;
    int failed = 0;
    std::int64_t bytes_saved = 0;  // may be negative
    int modifications = 0;
    int unchanged = 0;  // documents with nothing to remove, left untouched (not in exported)
};

// The DONE summary as compact JSON with the keys in the order exported, skipped, failed,
// bytesSaved, modifications, unchanged.
std::string done_summary_json(const done_summary& summary);

// The records the job loop writes itself. ERROR and DONE are written at once, with every line
// held before them.
void emit_error(const std::string& message);
void emit_item(Protocol::ItemStatus status, const std::string& path, bool may_hold = false);
// A document's scan: status, bytes removable, ancestors, history entries, embedded documents
// stored back, then the path (last, as it may hold a TAB).
void emit_scan(Protocol::ScanStatus status, std::int64_t bytes_removable, int ancestors, int history_entries,
               int embedded, const std::string& path, bool may_hold = false);
void emit_done(const done_summary& summary);

// The writer the document processing uses while one document of a job is handled, base being
// the progress units of the documents before it: PROGRESS records with at least three fields are
// moved into the frame of the whole job (current = base + local current, total = total_units);
// every other record passes unchanged. With may_hold, its lines may be held.
slim::report_fn scaled_emit(int base, int total_units, bool may_hold = false);

}  // namespace tamsley
