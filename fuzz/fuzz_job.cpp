// The worker's job reader on arbitrary bytes. Besides not crashing, a job it accepts must list
// absolute, resolved paths, and writing that job again and reading it back must give the same job.
//
// Relative paths are resolved against the working directory, so the target first moves into a
// small folder of its own with a sub-folder, a file and a few symbolic links (one to the parent,
// one to itself, one dangling) for the resolver to follow.
#include "protocol/jobreader.h"
#include "protocol/jobwriter.h"

#include <QDir>
#include <QFile>
#include <QtGlobal>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void fail(const char* what, const QString& detail = QString()) {
    std::fprintf(stderr, "fuzz_job: %s %s\n", what, detail.toUtf8().constData());
    std::abort();
}

void prepareWorkingDirectory() {
    const QString base = QDir::tempPath() + QStringLiteral("/folivra-fuzz-job");
    QDir().mkpath(base + QStringLiteral("/dir/sub"));
    QFile file(base + QStringLiteral("/dir/file.psd"));
    if (file.open(QIODevice::WriteOnly)) file.close();
    QFile::link(QStringLiteral(".."), base + QStringLiteral("/dir/up"));
    QFile::link(QStringLiteral("loop"), base + QStringLiteral("/loop"));
    QFile::link(QStringLiteral("missing/target.psd"), base + QStringLiteral("/dangling"));
    QFile::link(QStringLiteral("dir/sub"), base + QStringLiteral("/sublink"));
    if (!QDir::setCurrent(base)) fail("cannot enter the working folder", base);
}

// Absolute, with no empty, "." or ".." component after the root ("/", or "//server/share/",
// whose two names are taken as they stand).
bool resolvedForm(const QString& path) {
    if (!path.startsWith(QLatin1Char('/'))) return false;
    qsizetype start = 1;
    if (path.startsWith(QLatin1String("//"))) {
        const qsizetype server = path.indexOf(QLatin1Char('/'), 2);
        const qsizetype share = server < 0 ? -1 : path.indexOf(QLatin1Char('/'), server + 1);
        if (share < 0) return true;
        start = share + 1;
    }
    if (start == path.size()) return true;
    const QStringList components = path.mid(start).split(QLatin1Char('/'));
    for (const QString& component : components) {
        if (component.isEmpty() || component == QLatin1String(".") ||
            component == QLatin1String(".."))
            return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Qt warns about every path with a NUL character it is asked to look up; that is expected.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    prepareWorkingDirectory();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray json(reinterpret_cast<const char*>(data), qsizetype(size));

    Protocol::SlimmingJob job;
    job.deep = true;
    job.files = QStringList{QStringLiteral("untouched")};
    QString error;
    if (!Protocol::parseSlimmingJob(json, &job, &error)) {
        if (error.isEmpty()) fail("rejected without a reason");
        if (!job.deep || job.files != QStringList{QStringLiteral("untouched")})
            fail("a rejected job changed the result");
        return 0;
    }

    bool writable = true;
    for (const QString& file : job.files) {
        if (!resolvedForm(file)) fail("path not absolute and resolved:", file);
        // A lone surrogate cannot be written as UTF-8; the page only sends real file names.
        if (!file.isValidUtf16()) writable = false;
    }
    if (!writable) return 0;

    Protocol::SlimmingJob again;
    QString againError;
    if (!Protocol::parseSlimmingJob(Protocol::slimmingJobJson(job), &again, &againError))
        fail("a written job is not readable:", againError);
    if (again.deep != job.deep) fail("\"deep\" changed on the way through the writer");
    if (again.files != job.files)
        fail("paths changed on the way through the writer:",
             job.files.join(QLatin1Char('|')) + QLatin1String(" -> ") +
                 again.files.join(QLatin1Char('|')));
    return 0;
}
