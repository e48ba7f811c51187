// `Tamsley scan`: what slimming would give back, document by document, without writing anything;
// reported as lines for people or as JSON records for scripts.
#pragma once

#include "cli/command_line.h"

namespace cli {

// Exit status as for slim: exit_ok when every document was scanned, exit_failed when one could not
// be read or a path gave no document, exit_interrupted after Ctrl+C.
int run_scan(const options& o, language lang);

}  // namespace cli
