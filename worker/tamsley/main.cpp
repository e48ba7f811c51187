// Tamsley: the headless slimming worker. It takes one job file (--job PATH), slims the listed
// documents one after the other, and reports on standard output in report lines.
#include "protocol/jobreader.h"
#include "tamsley/job_loop.h"


#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr char usage[] = "usage: Tamsley --job PATH\n";

}  // namespace

int main(int argc, char** argv) {
#ifdef SIGPIPE
    // A window that closes while a batch runs takes our standard output with it; the batch must
    // still finish, so a broken pipe only drops report lines.
    std::signal(SIGPIPE, SIG_IGN);
#endif
#ifdef SIGXFSZ
    // A file-size limit must fail the write of that one document (EFBIG), not end the batch.
    std::signal(SIGXFSZ, SIG_IGN);
#endif

    if (argc != 3 || std::string(argv[1]) != "--job") {
        std::fputs(usage, stderr);
        return tamsley::exit_nothing_to_do;
    }

    const QString job_path = QString::fromLocal8Bit(argv[2]);
    Protocol::SlimmingJob job;
    QString error;
    if (!Protocol::readSlimmingJob(job_path, &job, &error)) {
        std::fprintf(stderr, "Tamsley: cannot read job %s: %s\n", argv[2], error.toLocal8Bit().constData());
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
