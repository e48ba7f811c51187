// The worker's writers of report lines on standard output.
#pragma once

#include "protocol/reportformat.h"
#include "slim/report.h"

#include <string>

namespace tamsley {

// Writes one record as a report line and flushes it at once. Without a standard output (or once
// the reader has gone away) the line is dropped and the work goes on.
void emit(const slim::record& record);

// The records the job loop writes itself.
void emit_error(const std::string& message);
void emit_item(Protocol::ItemStatus status, const std::string& path);
void emit_done(const Protocol::DoneSummary& summary);

// The writer the document processing uses while one document of a job is handled, base being
// the progress units of the documents before it: PROGRESS records with at least three fields are
// moved into the frame of the whole job (current = base + local current, total = total_units);
// every other record passes unchanged.
slim::report_fn scaled_emit(int base, int total_units);

}  // namespace tamsley
