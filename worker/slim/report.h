// How the slimming code reports: one record at a time, the kind first ("LOG", "PROGRESS", ...),
// then its fields as text. The worker's entry decides where records go (straight to standard
// output, or rescaled into the progress frame of a whole job).
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace slim {

using record = std::vector<std::string>;
using report_fn = std::function<void(const record&)>;

inline void log_line(const report_fn& report, const std::string& message) {
    if (report) report({"LOG", message});
}

inline void progress(const report_fn& report, int current, int total, const std::string& text) {
    if (report) report({"PROGRESS", std::to_string(current), std::to_string(total), text});
}

}  // namespace slim
