// The worker's command line: the window's job interface and the commands people and scripts use.
#pragma once

#include "cli/texts.h"

#include <string>
#include <vector>

namespace cli {

enum class command { job, slim, scan, help, version, usage_error };

struct options {
    command what = command::usage_error;
    std::string job_file;            // job
    bool deep = false;               // slim, scan
    bool keep_dates = false;         // slim: each slimmed document keeps its modification time
    bool json = false;               // slim, scan
    int jobs = 0;                    // slim: documents at once; 0: one a core, at most 8
    std::vector<std::string> paths;  // slim, scan
    // slim: the documents come on standard input instead, one after another, each ended by a NUL
    // byte, and each is slimmed as soon as it arrives. How a parallel run feeds its worker
    // processes; not shown in the help.
    bool paths_from_stdin = false;
    // usage_error: what is wrong, in the person's language
    std::string error;
};

constexpr int max_jobs = 64;

// Reads the arguments after the program name:
//   --job FILE (nothing else), --help / -h, --version,
//   slim [--deep] [--keep-dates] [--jobs N | --jobs=N | -j N] [--json] [--] PATH...
//                                                        (options and paths in any order)
//   slim [--deep] [--keep-dates] [--json] --paths-from-stdin          (no PATH)
//   scan [--deep] [--json] [--] PATH...
// An unknown option, a missing or bad value, a command without a path or an unknown command is a
// usage error. "--help" anywhere after a command asks for the help.
options parse_command_line(const std::vector<std::string>& arguments, language lang);

}  // namespace cli
