// Tamsley: the headless slimming worker. The window starts it with a job file (--job PATH) and
// reads its report lines; people and scripts call it with `slim PATH...` (see --help).
#include "FolivraVersion.h"
#include "cli/command_line.h"
#include "cli/console.h"
#include "cli/scan_command.h"
#include "cli/slim_command.h"
#include "protocol/jobreader.h"
#include "tamsley/job_loop.h"
#include "tamsley/platform.h"

#include <string>
#include <vector>

namespace {

// Reads the job file and hands its lists to the scan or the slimming loop, whose exit status
// becomes the process's own. An unreadable job ends here with its own status, before any document
// is touched.
int run_window_job(const std::string& job_path) {
    Protocol::WorkerJob job;
    std::string error;
    if (!Protocol::readSlimmingJob(job_path, &job, &error)) {
        tamsley::platform::write_standard_error("Tamsley: cannot read job " + job_path + ": " + error + "\n");
        return tamsley::exit_job_unreadable;
    }
    // A scan takes no keepDates, since it writes no document whose time could be kept.
    if (job.scan) return tamsley::run_scan_job(job.files, job.listedFiles, job.deep);
    return tamsley::run_job(job.files, job.listedFiles, job.deep, job.keepDates);
}

}  // namespace

int main(int argc, char** argv) {
    tamsley::platform::prepare_process();

    const std::vector<std::string> arguments = tamsley::platform::arguments(argc, argv);
    // The window's interface first: its command line needs no language.
    if (arguments.size() == 2 && arguments[0] == "--job") return run_window_job(arguments[1]);

    const cli::language lang = cli::console::system_language();
    const cli::options o = cli::parse_command_line(arguments, lang);
    switch (o.what) {
        // Reached when the parser recognises a job in arguments other than the exact two-argument
        // form handled above.
        case cli::command::job:
            return run_window_job(o.job_file);
        case cli::command::help:
            cli::console::write(cli::console::stream::out,
                                cli::tr(lang, cli::text::usage) + cli::tr(lang, cli::text::help));
            return cli::exit_ok;
        case cli::command::version:
            // The version is joined to the text at compile time, so FOLIVRA_VERSION has to be a
            // string literal macro.
            cli::console::write(cli::console::stream::out, "Tamsley " FOLIVRA_VERSION "\n");
            return cli::exit_ok;
        case cli::command::scan:
            return cli::run_scan(o, lang);
        case cli::command::slim:
            return cli::run_slim(o, lang);
        // The one case that leaves the switch; the others return their own status, so what follows
        // serves usage errors alone.
        case cli::command::usage_error:
            break;
    }
    // With an empty error the usage text stands alone; otherwise the reason comes first, on its
    // own line, and both go out in a single write to the error stream.
    std::string message = o.error.empty() ? std::string() : "Tamsley: " + o.error + "\n";
    cli::console::write(cli::console::stream::err, message + cli::tr(lang, cli::text::usage));
    return cli::exit_usage;
}
