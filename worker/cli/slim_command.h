// `Tamsley slim`: the documents of the command line through the same job loop as the window's
// jobs, reported as lines for people or as JSON records for scripts.
#pragma once

#include "cli/command_line.h"

namespace cli {

// Exit statuses of the command line.
constexpr int exit_ok = 0;             // every document slimmed, or had nothing to remove
constexpr int exit_failed = 1;         // a document failed, or a path gave no document
constexpr int exit_usage = 2;          // the command line is wrong
constexpr int exit_interrupted = 130;  // stopped by Ctrl+C after the current document

int run_slim(const options& o, language lang);

// "1.5 MiB", "-512 B": a size for people, in binary units.
std::string size_text(long long bytes);

}  // namespace cli
