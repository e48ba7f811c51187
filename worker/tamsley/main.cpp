// Tamsley: the headless slimming worker. It takes one job file (--job PATH), slims the listed
// documents one after the other, and reports on standard output in report lines.
#include "protocol/jobreader.h"
#include "tamsley/job_loop.h"
#include "tamsley/platform.h"

#include <string>
#include <vector>

namespace {

constexpr char usage[] = "usage: Tamsley --job PATH\n";

}  // namespace

int main(int argc, char** argv) {
    tamsley::platform::prepare_process();

    const std::vector<std::string> arguments = tamsley::platform::arguments(argc, argv);
    if (arguments.size() != 2 || arguments[0] != "--job") {
        tamsley::platform::write_standard_error(usage);
        return tamsley::exit_nothing_to_do;
    }

    // UTF-8 on both systems (Qt 6 takes the local 8-bit encoding on POSIX to be UTF-8, too).
    const QString job_path = QString::fromStdString(arguments[1]);
    Protocol::SlimmingJob job;
    QString error;
    if (!Protocol::readSlimmingJob(job_path, &job, &error)) {
        tamsley::platform::write_standard_error("Tamsley: cannot read job " + arguments[1] + ": " +
                                                error.toStdString() + "\n");
        return tamsley::exit_job_unreadable;
    }

    std::vector<std::string> files;
    files.reserve(static_cast<std::size_t>(job.files.size()));
    for (const QString& file : job.files) files.push_back(file.toStdString());
    std::vector<std::string> listed;
    listed.reserve(static_cast<std::size_t>(job.listedFiles.size()));
    for (const QString& file : job.listedFiles) listed.push_back(file.toStdString());
    return tamsley::run_job(files, listed, job.deep);
}
