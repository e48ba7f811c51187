// How the slimming code reports: one record at a time, of one of the kinds the window program
// reads, with its fields as text. The worker's entry decides where records go (straight to
// standard output, or rescaled into the progress frame of a whole job).
#pragma once

#include "protocol/workercontract.h"

#include <functional>
#include <string>
#include <vector>

namespace slim {

using Protocol::ReportKind;

struct record {
    ReportKind kind = ReportKind::Log;
    std::vector<std::string> fields;

    friend bool operator==(const record& a, const record& b) { return a.kind == b.kind && a.fields == b.fields; }
    friend bool operator!=(const record& a, const record& b) { return !(a == b); }
};

using report_fn = std::function<void(const record&)>;

inline void log_line(const report_fn& report, const std::string& message) {
    if (report) report({ReportKind::Log, {message}});
}

inline void progress(const report_fn& report, int current, int total, const std::string& text) {
    if (report) report({ReportKind::Progress, {std::to_string(current), std::to_string(total), text}});
}

}  // namespace slim
