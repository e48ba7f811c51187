// The worker's job reader (plain C++, nlohmann-json) on arbitrary bytes. Besides not crashing, a
// job it accepts must list absolute, resolved UTF-8 paths, and writing that job again with the
// window's writer (Qt) and reading it back must give the same job.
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
#include <string>
#include <string_view>
#include <vector>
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
    const std::string_view json(reinterpret_cast<const char*>(data), size);

    Protocol::WorkerJob job;
    job.deep = true;
    job.files = {"untouched"};
    std::string error;
    if (!Protocol::parseSlimmingJob(json, &job, &error)) {
        if (error.empty()) fail("rejected without a reason");
        if (!job.deep || job.files != std::vector<std::string>{"untouched"})
            fail("a rejected job changed the result");
        return 0;
    }
    if (job.listedFiles.size() != job.files.size()) fail("listed and resolved paths differ in number");

    // The window writes the job with Qt's JSON; the worker must read back exactly what it wrote.
    Protocol::SlimmingJob written;
    written.deep = job.deep;
    for (const std::string& file : job.files) {
        const QString path = QString::fromStdString(file);
        if (!resolvedForm(path)) fail("path not absolute and resolved:", path);
        // The reader hands out UTF-8 only: every path survives the way through QString.
        if (path.toStdString() != file) fail("path not UTF-8:", path);
        written.files << path;
    }

    Protocol::WorkerJob again;
    std::string againError;
    const QByteArray text = Protocol::slimmingJobJson(written);
    if (!Protocol::parseSlimmingJob(std::string_view(text.constData(), std::size_t(text.size())), &again, &againError))
        fail("a written job is not readable:", QString::fromStdString(againError));
    if (again.deep != job.deep) fail("\"deep\" changed on the way through the writer");
    if (again.files != job.files) fail("paths changed on the way through the writer:", QString::fromUtf8(text));
    if (again.listedFiles != job.files) fail("the written paths were not listed as written:", QString::fromUtf8(text));
    return 0;
}
