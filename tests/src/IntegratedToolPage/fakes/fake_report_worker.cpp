// A stand-in for the page's workers (the slimming worker and the layer-export worker) that
// speaks the report-line protocol from a script, so that the runner tests decide exactly what
// a worker writes, when it ends and how.
//
// Environment:
//   FOLIVRA_FAKE_WORKER_LOG     every start appends one JSON line: {"program", "args", "cwd",
//                               "job"} (the job file's text as read at start)
//   FOLIVRA_FAKE_WORKER_SCRIPT  a script file; sections separated by a line "---", the n-th
//                               start (counted from the log) runs section n, or the last one.
//                               A section whose first line is "for NAME" is not counted: it is
//                               run by every start whose job holds a document named NAME (the
//                               file name, without its folder), whatever its place among the
//                               starts. Batches that run at once start in any order, so only a
//                               document of the job tells them apart.
//                               Without a script, or without a section for the start:
//                               progress-all, done-all 0, exit 0.
//   FOLIVRA_FAKE_WORKER_SCAN_LOG, FOLIVRA_FAKE_WORKER_SCAN_SCRIPT
//                               the same for scan jobs ("scan": true), which the page starts in
//                               the background: they are logged and scripted apart, so that
//                               they never change which section a run's worker gets. Without a
//                               scan script a scan job writes nothing and exits with 0.
//
// Commands, one a line (in the texts \t, \n and \\ are escapes; {n} is the number of job
// files, {file0}, {file1}, ... are the job's files and {bfile0}, ... the same with backslashes):
//   out TEXT        write TEXT and a line feed to standard output
//   raw TEXT        write TEXT to standard output as it is
//   err TEXT        write TEXT and a line feed to standard error
//   progress-all    PROGRESS (i+1)*100 of n*100 with "完成：<name>" for every job file i
//   done-all BYTES  DONE with every job file exported and n*BYTES saved
//   scan-all STATUS BYTES
//                   a SCAN record for every job file: STATUS, BYTES removable, 1 ancestor,
//                   1 history entry, no embedded document
//   sleep MS
//   touch PATH      create an empty file (tells a test how far the worker got)
//   append PATH     add a byte to the end of PATH (a document saved while the worker reads it)
//   resave PATH     rewrite PATH with other bytes of the same size and set its modification
//                   time back (a save that size and time alone do not show)
//   waitfile PATH   wait until PATH exists (at most 60 s)
//   exit CODE
//   crash           end by a signal (SIGKILL where there is one)
//   abort           end by std::abort() (SIGABRT, no core file)
//   bytes HEX       write the bytes spelled in hexadecimal (spaces ignored) to standard output as
//                   they are: invalid UTF-8, NUL bytes
//   flood COUNT     COUNT lines as fast as possible, LOG and PROGRESS in turn, in large writes
//   longline SIZE [PREFIX]
//                   write PREFIX (escapes as in out) and then SIZE MiB of 'x' (SIZE KiB with a
//                   "K" after the number), no line feed

#ifdef _WIN32
#include <windows.h>
#endif
#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QString>
#include <QStringList>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#ifdef Q_OS_UNIX
#include <sys/resource.h>
#endif

namespace {

QString unescape(const QString &text)
{
    QString result;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\\') && i + 1 < text.size()) {
            const QChar next = text.at(++i);
            if (next == QLatin1Char('t'))
                result += QLatin1Char('\t');
            else if (next == QLatin1Char('n'))
                result += QLatin1Char('\n');
            else
                result += next;
        } else {
            result += c;
        }
    }
    return result;
}

void writeTo(FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

void writeBytes(const QByteArray &bytes)
{
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

// LOG and PROGRESS lines in turn, gathered into writes of about 1 MiB.
void flood(qint64 count, qsizetype documents)
{
    const qint64 total = std::max<qint64>(1, qint64(documents) * 100);
    QByteArray chunk;
    for (qint64 i = 0; i < count; ++i) {
        if (i % 2 == 0) {
            chunk += "LOG\tflood line " + QByteArray::number(i) + '\n';
        } else {
            chunk += "PROGRESS\t" + QByteArray::number(i * total / count) + '\t'
                + QByteArray::number(total) + "\tflood " + QByteArray::number(i) + '\n';
        }
        if (chunk.size() >= (1 << 20)) {
            std::fwrite(chunk.constData(), 1, size_t(chunk.size()), stdout);
            chunk.clear();
        }
    }
    writeBytes(chunk);
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

int main(int argc, char **argv)
{
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);

    QByteArray jobText;
    if (args.size() == 2 && args.at(0) == QLatin1String("--job"))
        jobText = readFile(args.at(1));
    const QJsonObject job = QJsonDocument::fromJson(jobText).object();
    const QStringList files = job.value(QStringLiteral("files")).toVariant().toStringList();
    const bool scanJob = job.value(QStringLiteral("scan")).toBool();

    int invocation = 0;
    const QString logPath = qEnvironmentVariable(scanJob ? "FOLIVRA_FAKE_WORKER_SCAN_LOG"
                                                         : "FOLIVRA_FAKE_WORKER_LOG");
    if (!logPath.isEmpty()) {
        // Workers that start at once take turns at the log: on Windows an append is a seek to the
        // end and a write, so two of them could write the same place. Held to the end of this block.
        // A stand-in killed between creating the lock file and writing its owner into it leaves
        // an empty file that only its age shows to be stale; Qt's default age is 30 s, while a
        // turn here takes milliseconds. And lock() gives up, instead of waiting, when the file
        // cannot be created for a reason Qt does not take for another holder: on Windows a lock
        // file still being deleted by the last holder refuses creation (access denied) and is
        // gone a moment later, which Qt reports as a permission error. So the stand-in keeps
        // trying rather than write unlocked.
        QLockFile logLock(logPath + QStringLiteral(".lock"));
        logLock.setStaleLockTime(2000);
        QElapsedTimer waited;
        waited.start();
        while (!logLock.tryLock(100) && waited.elapsed() < 60000) {
        }
        invocation = int(readFile(logPath).count('\n'));
        QJsonObject entry;
        entry.insert(QStringLiteral("program"), QString::fromLocal8Bit(argv[0]));
        entry.insert(QStringLiteral("args"), QJsonArray::fromStringList(args));
        entry.insert(QStringLiteral("cwd"), QDir::currentPath());
        entry.insert(QStringLiteral("job"), QString::fromUtf8(jobText));
        // Unbuffered: the line goes out in one write, whole among those of workers that run at
        // the same time.
        QFile log(logPath);
        if (log.open(QIODevice::Append | QIODevice::Unbuffered))
            log.write(QJsonDocument(entry).toJson(QJsonDocument::Compact) + '\n');
        log.close();
    }

    const QString fallback = scanJob ? QStringLiteral("exit 0")
                                     : QStringLiteral("progress-all\ndone-all 0\nexit 0");
    QString script = fallback;
    const QString scriptPath = qEnvironmentVariable(scanJob ? "FOLIVRA_FAKE_WORKER_SCAN_SCRIPT"
                                                            : "FOLIVRA_FAKE_WORKER_SCRIPT");
    if (!scriptPath.isEmpty())
        script = QString::fromUtf8(readFile(scriptPath));
    QStringList counted;
    QString section;
    bool named = false;
    for (const QString &candidate : script.split(QStringLiteral("\n---\n"))) {
        if (!candidate.startsWith(QLatin1String("for "))) {
            counted << candidate;
            continue;
        }
        const qsizetype end = candidate.indexOf(QLatin1Char('\n'));
        const QString name = candidate.mid(4, end < 0 ? -1 : end - 4);
        const bool holds = std::any_of(files.cbegin(), files.cend(), [&name](const QString &file) {
            return QFileInfo(file).fileName() == name;
        });
        if (holds && !named) {
            section = end < 0 ? QString() : candidate.mid(end + 1);
            named = true;
        }
    }
    if (!named) {
        section = counted.isEmpty()
            ? fallback
            : counted.at(std::min<qsizetype>(invocation, counted.size() - 1));
    }
    // Placeholders are filled after the escapes are read, so a path's backslashes stay as they are.
    const auto expand = [&files](QString text) {
        text.replace(QStringLiteral("{n}"), QString::number(files.size()));
        for (qsizetype i = 0; i < files.size(); ++i) {
            QString backslashed = files.at(i);
            backslashed.replace(QLatin1Char('/'), QLatin1Char('\\'));
            text.replace(QStringLiteral("{bfile%1}").arg(i), backslashed);
            text.replace(QStringLiteral("{file%1}").arg(i), files.at(i));
        }
        return text;
    };

    const qsizetype n = files.size();
    for (const QString &line : section.split(QLatin1Char('\n'))) {
        const qsizetype space = line.indexOf(QLatin1Char(' '));
        const QString command = space < 0 ? line : line.left(space);
        const QString argument = space < 0 ? QString() : line.mid(space + 1);
        const QString rest = expand(argument);
        const QString text = expand(unescape(argument));
        if (command == QLatin1String("out")) {
            writeTo(stdout, text + QLatin1Char('\n'));
        } else if (command == QLatin1String("raw")) {
            writeTo(stdout, text);
        } else if (command == QLatin1String("err")) {
            writeTo(stderr, text + QLatin1Char('\n'));
        } else if (command == QLatin1String("progress-all")) {
            for (qsizetype i = 0; i < n; ++i) {
                writeTo(stdout, QStringLiteral("PROGRESS\t%1\t%2\t完成：%3\n")
                                    .arg(QString::number((i + 1) * 100), QString::number(n * 100),
                                         QFileInfo(files.at(i)).fileName()));
            }
        } else if (command == QLatin1String("done-all")) {
            writeTo(stdout, QStringLiteral("DONE\t{\"exported\":%1,\"skipped\":0,\"failed\":0,"
                                           "\"bytesSaved\":%2,\"modifications\":0}\n")
                                .arg(QString::number(n), QString::number(n * rest.toLongLong())));
        } else if (command == QLatin1String("scan-all")) {
            const QStringList words = rest.split(QLatin1Char(' '));
            for (qsizetype i = 0; i < n; ++i) {
                writeTo(stdout, QStringLiteral("SCAN\t%1\t%2\t1\t1\t0\t%3\n")
                                    .arg(words.value(0), words.value(1, QStringLiteral("0")),
                                         files.at(i)));
            }
        } else if (command == QLatin1String("sleep")) {
            QThread::msleep(rest.toULong());
        } else if (command == QLatin1String("touch")) {
            QFile(rest).open(QIODevice::WriteOnly);
        } else if (command == QLatin1String("append")) {
            QFile file(rest);
            if (file.open(QIODevice::Append))
                file.write("+");
        } else if (command == QLatin1String("resave")) {
            QFile file(rest);
            if (file.open(QIODevice::ReadWrite)) {
                const QDateTime modified = file.fileTime(QFileDevice::FileModificationTime);
                QByteArray bytes = file.readAll();
                for (char &byte : bytes)
                    byte = char(~byte);
                file.seek(0);
                file.write(bytes);
                file.setFileTime(modified, QFileDevice::FileModificationTime);
            }
        } else if (command == QLatin1String("waitfile")) {
            QElapsedTimer clock;
            clock.start();
            while (!QFileInfo::exists(rest) && clock.elapsed() < 60000)
                QThread::msleep(10);
        } else if (command == QLatin1String("exit")) {
            return rest.toInt();
        } else if (command == QLatin1String("crash")) {
#ifdef SIGKILL
            std::raise(SIGKILL); // no core file
#endif
#ifdef Q_OS_WIN
            // abort() ends a Windows process with exit code 3, an ordinary exit to the page;
            // a crash ends it with an exception code such as an access violation.
            ::TerminateProcess(::GetCurrentProcess(), 0xC0000005u);
#endif
            std::abort();
        } else if (command == QLatin1String("abort")) {
#ifdef Q_OS_UNIX
            const rlimit noCore = {0, 0};
            setrlimit(RLIMIT_CORE, &noCore);
#endif
            std::abort();
        } else if (command == QLatin1String("bytes")) {
            writeBytes(QByteArray::fromHex(argument.toLatin1()));
        } else if (command == QLatin1String("flood")) {
            flood(rest.toLongLong(), n);
        } else if (command == QLatin1String("longline")) {
            const qsizetype gap = text.indexOf(QLatin1Char(' '));
            QString size = gap < 0 ? text : text.left(gap);
            const bool kibibytes = size.endsWith(QLatin1Char('K'));
            if (kibibytes)
                size.chop(1);
            writeTo(stdout, gap < 0 ? QString() : text.mid(gap + 1));
            const QByteArray block(kibibytes ? 1 << 10 : 1 << 20, 'x');
            for (qint64 i = size.toLongLong(); i > 0; --i)
                std::fwrite(block.constData(), 1, size_t(block.size()), stdout);
            std::fflush(stdout);
        }
    }
    return 0;
}
