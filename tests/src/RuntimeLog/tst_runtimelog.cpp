// The runtime log, seen from outside: every scenario runs in a child process started from a
// copy of this program inside a sandbox, with its own application-data and temporary folders,
// and the test reads the files it leaves behind.

#include "FolivraVersion.h"
#include "LogFolder.h"
#include "Platform.h"
#include "RuntimeLog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <csignal>
#include <cstdio>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// 5242880 bytes is 5 * 1024 * 1024. It must equal the limit in the log's own code, because the
// rotation rows test this exact size and one byte more.
constexpr qint64 RotationLimit = 5242880;

// ---------------------------------------------------------------------------------------
// Child side

QtMessageHandler g_defaultHandler = nullptr;

// Stands in for whatever handler was installed before the runtime log: reports each message
// on standard error so that the test can see that it was passed on.
void recordingHandler(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    // Line breaks are flattened so that each message takes one line on standard error: "back", a
    // line break and "slash" arrive as back\nslash with a literal backslash and n, which is the
    // form sessionLines() looks for.
    QString flat = message;
    flat.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    std::fprintf(stderr, "previous|%d|%s\n", int(type), flat.toUtf8().constData());
    // The fatal scenario ends the process soon after this handler returns, so nothing may be left
    // in a buffer.
    std::fflush(stderr);
}

// Runs one scenario in the child process. The caller must have made sure that argv[2] exists. A
// name that matches no branch still goes through the start-up calls and the final report of the
// paths.
int childMain(int argc, char **argv)
{
    // The application object and its names have to be in place before RuntimeLog::initialize(),
    // since the state and data folders the tests expect contain the organization and application
    // names, as in state/Folivra/Folivra/logs.
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Folivra"));
    QCoreApplication::setApplicationName(QStringLiteral("Folivra"));
    QCoreApplication::setApplicationVersion(QStringLiteral(FOLIVRA_VERSION));
    const QString scenario = QString::fromLocal8Bit(argv[2]);

    // A file-size limit makes writes fail part-way, as on a full disk.
    const qint64 sizeLimit = qEnvironmentVariableIntValue("HOLLICK_TEST_FILE_SIZE_LIMIT");
    // By default SIGXFSZ ends a process that writes past the limit. Once it is ignored, the write
    // call fails with an error instead, which is the case under test.
    if (sizeLimit > 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        // The limit counts for each file separately, not for the sum of them, so runtime.log and
        // the release history copy can both grow up to it.
        const struct rlimit limit = { rlim_t(sizeLimit), rlim_t(sizeLimit) };
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }

    // This has to come before initialize(), which finds this handler installed and passes messages
    // on to it. In the other order the recording handler would replace the log's own handler.
    g_defaultHandler = qInstallMessageHandler(recordingHandler);
    RuntimeLog::initialize();
    RuntimeLog::initialize(); // a second call changes nothing
    // With the resource present this logs one message of its own, so it follows initialize() and
    // gives each scenario a second record with seq=1.
    RuntimeLog::recordReleaseHistory();

    if (scenario == QLatin1String("session")) {
        qDebug("debug text");
        qInfo("info text");
        qWarning("warning text");
        qCritical("critical text");
        // The text holds quotes, a backslash and a real line break, so its record covers two
        // physical lines in runtime.log.
        qInfo("%s", "say \"hi\" \\ back\nslash");
        // A null file and function leave nothing to log as source or function. This constructor
        // still sets the category to "default".
        QMessageLogger(nullptr, 0, nullptr).info("without location");
        // The backslashes are there on each platform, so shortening the path to Widget.cpp cannot
        // rely on the native separator alone.
        QMessageLogger("C:\\work\\src\\Folder\\Widget.cpp", 17, nullptr, "custom.category").warning("windows path");
        // The explicit null category differs from the "default" of the shorter constructor and
        // makes the category field disappear.
        QMessageLogger("/work/src/plain.cpp", 5, "void f()", nullptr).warning("without category");
        // The handler is called directly because the logging macros cannot send a type outside the
        // enumeration. The default context has no file, function or category.
        RuntimeLog::handleMessage(QtMsgType(9), QMessageLogContext(), QStringLiteral("unknown type"));
        // A text of nothing but white space counts as empty: the call returns false and no note is
        // written.
        const bool blank = RuntimeLog::appendAnnotation(QStringLiteral("blank"), QStringLiteral(" \n\t \r\n "));
        // The text has blanks at both ends, a line break with a tab, a double blank and quotes, so
        // that annotations() can tell trimming, collapsing and escaping apart.
        const bool note = RuntimeLog::appendAnnotation(QStringLiteral("bug report"),
                                                       QStringLiteral("  first line\n\tsecond  \"quoted\" line  \n"));
        // The results go out as key=value lines, the form that Sandbox::reported() reads.
        std::printf("blank=%d\nnote=%d\n", int(blank), int(note));
    } else if (scenario == QLatin1String("rotate")) {
        // One message after start-up is enough here, because the size of the log is checked again
        // when a message is written.
        qInfo("after rotation check");
    } else if (scenario == QLatin1String("fatal")) {
        // qFatal() does not return, so the paths printed at the end of this function are missing
        // from the output of this scenario.
        qFatal("fatal ending");
    } else if (scenario == QLatin1String("threads")) {
        QList<QThread *> threads;
        for (int t = 0; t < 4; ++t) {
            // The thread number is captured by value, since the loop changes t while earlier
            // threads are already running. 4 threads with 250 messages each give 1000 different
            // texts.
            threads << QThread::create([t] {
                for (int i = 0; i < 250; ++i)
                    qInfo("thread %d message %d", t, i);
            });
            threads.last()->start();
        }
        // Each thread is waited for before it is deleted, because destroying a running QThread
        // aborts the program. It also gets all messages out before the paths are printed.
        for (QThread *thread : threads) {
            thread->wait();
            delete thread;
        }
    }

    std::printf("log=%s\nnotes=%s\n", qPrintable(RuntimeLog::logFilePath()),
                qPrintable(RuntimeLog::annotationFilePath()));
    return 0;
}

// ---------------------------------------------------------------------------------------
// Test side

struct Record
{
    // The full text of the record, set even when the pattern does not match. The other fields then
    // keep their defaults.
    QString raw;
    quint64 seq = 0;
    QString session, level, category, message, source, function;
    qint64 pid = 0;
    // These tell a missing field from an empty one: function="" sets hasFunction and leaves
    // function empty.
    bool hasCategory = false, hasSource = false, hasFunction = false;
};

// Returns the one pattern for a whole record, compiled on first use. readRecords() reads its
// groups by number, so a new group in the middle shifts the later ones.
const QRegularExpression &recordPattern()
{
    // The message is not escaped in the log, so it is matched lazily up to the first quote after
    // which the rest of the record fits. In message="say "hi" ..." the quote before hi is followed
    // by neither source=, function= nor the end, so the match goes on. The dot also matches line
    // breaks, which lets a message span lines.
    static const QRegularExpression pattern(
            QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}"
                           " seq=(\\d+) session=(\\d{8}-\\d{9}-\\d+) level=([A-Z]+) pid=(\\d+) thread=(\\d+)"
                           "( category=(\\S+))? message=\"(.*?)\"( source=(\\S+))?( function=\"(.*)\")?$"),
            QRegularExpression::DotMatchesEverythingOption);
    return pattern;
}

// Splits runtime.log into records; a physical line that does not start with a time stamp
// continues the message of the record before it.
QList<Record> readRecords(const QString &path, bool *wellFormed = nullptr)
{
    QFile file(path);
    QList<Record> records;
    if (wellFormed)
        *wellFormed = true;
    // A file that cannot be opened gives an empty list with wellFormed still true, so callers have
    // to check the number of records as well.
    if (!file.open(QIODevice::ReadOnly))
        return records;
    static const QRegularExpression start(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT"));
    QStringList joined;
    // A file ending in a line break gives an empty last piece, which is joined to the last record
    // as a line break. The pattern still fits, because $ also matches just before a final line
    // break.
    for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        // The first line opens a record even without a time stamp. Stray text at the top of the
        // file is thus kept and reported as malformed instead of being lost.
        if (start.match(line).hasMatch() || joined.isEmpty())
            joined << line;
        else
            joined.last() += QLatin1Char('\n') + line;
    }
    // This applies to an empty file, where splitting gives one empty piece. Removing it makes the
    // result an empty list.
    if (!joined.isEmpty() && joined.last().isEmpty())
        joined.removeLast();
    for (const QString &text : joined) {
        const QRegularExpressionMatch m = recordPattern().match(text);
        Record r;
        r.raw = text;
        // A record that does not fit stays in the list with its raw text, so the counts and
        // positions of the others remain right.
        if (!m.hasMatch()) {
            if (wellFormed)
                *wellFormed = false;
            records << r;
            continue;
        }
        r.seq = m.captured(1).toULongLong();
        r.session = m.captured(2);
        r.level = m.captured(3);
        r.pid = m.captured(4).toLongLong();
        // capturedStart() is -1 for an optional group that took no part in the match. Groups 6, 9
        // and 11 cover a whole field with its name, groups 7, 10 and 12 just the value.
        r.hasCategory = m.capturedStart(6) >= 0;
        r.category = m.captured(7);
        r.message = m.captured(8);
        r.hasSource = m.capturedStart(9) >= 0;
        r.source = m.captured(10);
        r.hasFunction = m.capturedStart(11) >= 0;
        r.function = m.captured(12);
        records << r;
    }
    return records;
}

// A missing or unreadable file and an empty one both give an empty array.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Replaces the content of the file and returns false on a short write. The parent folder must
// exist already.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// Uses lstat(), so a link is described itself and not what it points to. The mask drops the file
// type and keeps the permission, set-id and sticky bits. A failure gives 0, which matches none of
// the modes the tests expect.
mode_t modeOf(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// A sandbox: bin/ holds a copy of this program (its folder is the first log candidate),
// state/ is XDG_STATE_HOME (the second, where the platform has one), data/ is XDG_DATA_HOME (the
// next), tmp/ is TMPDIR (the last).
class Sandbox
{
public:
    Sandbox()
    {
        // The chain stops at the first failure, and isValid() reports it, so each test checks that
        // first. Copying the program keeps its execute permission, and the copy sees bin/ as its
        // own folder. The temporary folder then gets mode 01777, as a shared one has.
        m_ok = m_dir.isValid() && QDir().mkpath(bin()) && QDir().mkpath(data()) && QDir().mkpath(temp())
                && QDir().mkpath(state())
                && QDir().mkpath(m_dir.filePath(QStringLiteral("home")))
                && QFile::copy(QCoreApplication::applicationFilePath(), program());
        ::chmod(QFile::encodeName(temp()).constData(), 01777);
    }
    bool isValid() const { return m_ok; }
    QString bin() const { return m_dir.filePath(QStringLiteral("bin")); }
    QString data() const { return m_dir.filePath(QStringLiteral("data")); }
    QString state() const { return m_dir.filePath(QStringLiteral("state")); }
    // The two levels are the organization and application names, which childMain() sets to the
    // same word.
    QString stateLogs() const { return state() + QStringLiteral("/Folivra/Folivra/logs"); }
    QString temp() const { return m_dir.filePath(QStringLiteral("tmp")); }
    QString path(const QString &relative) const { return m_dir.filePath(relative); }
    QString program() const { return bin() + QStringLiteral("/child"); }
    QString exeLogs() const { return bin() + QStringLiteral("/logs"); }
    QString dataLogs() const { return data() + QStringLiteral("/Folivra/Folivra/logs"); }
    // Below the temporary folder there is one level of Folivra, not two as below the data and
    // state folders.
    QString tempLogs() const { return temp() + QStringLiteral("/Folivra/logs"); }

    // Runs one scenario; returns false when the child could not be run at all.
    bool run(const QString &scenario, qint64 fileSizeLimit = 0)
    {
        QProcess child;
        // The child inherits the environment of the test and then has each location replaced that
        // could lead it outside the sandbox.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (fileSizeLimit > 0)
            env.insert(QStringLiteral("HOLLICK_TEST_FILE_SIZE_LIMIT"), QString::number(fileSizeLimit));
        env.insert(QStringLiteral("XDG_DATA_HOME"), data());
        env.insert(QStringLiteral("XDG_STATE_HOME"), state());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.filePath(QStringLiteral("home/.config")));
        env.insert(QStringLiteral("HOME"), m_dir.filePath(QStringLiteral("home")));
        env.insert(QStringLiteral("TMPDIR"), temp());
        // Rules inherited from the user's environment could switch off debug messages, and records
        // would be missing.
        env.remove(QStringLiteral("QT_LOGGING_RULES"));
        env.remove(QStringLiteral("QT_MESSAGE_PATTERN"));
        child.setProcessEnvironment(env);
        // The child finds these as argv[1] and argv[2]. main() takes the child path when it sees
        // the first.
        child.start(program(), { QStringLiteral("--child"), scenario });
        if (!child.waitForStarted(10000))
            return false;
        // The process id has to be read while the child is known as running, because QProcess
        // gives 0 once it has finished.
        pid = child.processId();
        // A child that hangs for 60 seconds counts as not run, and QProcess kills it when it goes
        // out of scope. A crash still returns true, so tests look at exitStatus and exitCode
        // themselves.
        if (!child.waitForFinished(60000))
            return false;
        exitStatus = child.exitStatus();
        exitCode = child.exitCode();
        out = QString::fromUtf8(child.readAllStandardOutput());
        err = QString::fromUtf8(child.readAllStandardError());
        return true;
    }

    // Returns the rest of the first line that starts with the key and an equals sign, or a null
    // string. The equals sign matters: "note" must find note=1 and not notes=/path.
    QString reported(const QString &key) const
    {
        for (const QString &line : out.split(QLatin1Char('\n'))) {
            if (line.startsWith(key + QLatin1Char('=')))
                return line.mid(key.size() + 1);
        }
        return QString();
    }

    // The results below describe the last run that returned true. Before that the exit code is -1,
    // so it cannot pass for success.
    QProcess::ExitStatus exitStatus = QProcess::NormalExit;
    int exitCode = -1;
    qint64 pid = 0;
    QString out, err;

private:
    // Deletes the whole sandbox when the test function ends, also when a failed check returns
    // early.
    QTemporaryDir m_dir;
    bool m_ok = false;
};

} // namespace

// Qt Test calls the private slots one after the other and runs a test once for each row of its
// _data function. Each test builds its own folders, so none depends on files left by another.
class TestRuntimeLog : public QObject
{
    Q_OBJECT

private slots:
    void sessionLines();
    void annotations();
    void releaseHistory();
    void releaseHistoryWriteFailure();
    void rotation_data();
    void rotation();
    void fatalMessage();
    void concurrentThreads();
    void folderFallbacks_data();
    void folderFallbacks();
    void temporaryFallbackRefusesForeignFolder_data();
    void temporaryFallbackRefusesForeignFolder();
    void emptyDataLocationIsSkipped();
    void installedProgramLogsInStateFolder_data();
    void installedProgramLogsInStateFolder();
    void stateFolderFollowsXdg();
};

void TestRuntimeLog::sessionLines()
{
    Sandbox box;
    QVERIFY(box.isValid());
    QVERIFY(box.run(QStringLiteral("session")));
    QCOMPARE(box.exitStatus, QProcess::NormalExit);
    QCOMPARE(box.exitCode, 0);

    const QString logPath = box.exeLogs() + QStringLiteral("/runtime.log");
    QCOMPARE(box.reported(QStringLiteral("log")), logPath);
    QCOMPARE(box.reported(QStringLiteral("notes")), box.exeLogs() + QStringLiteral("/developer-notes.log"));

    bool wellFormed = false;
    const QList<Record> records = readRecords(logPath, &wellFormed);
    QVERIFY2(wellFormed, qPrintable(QString::fromUtf8(readAll(logPath))));
    // The session scenario writes at least 11 records: session_begin, nine messages of its own and
    // the note's announcement. The release history adds a twelfth where the resource is part of
    // the build.
    QVERIFY(records.size() >= 11);

    // The first line of a session.
    const Record &first = records.first();
    QCOMPARE(first.seq, quint64(0));
    QCOMPARE(first.level, QStringLiteral("INFO"));
    QCOMPARE(first.pid, box.pid);
    // The session name ends with the process id. The two groups of digits before it are checked by
    // the record pattern.
    QVERIFY(first.session.endsWith(QLatin1Char('-') + QString::number(box.pid)));
    QCOMPARE(first.category, QStringLiteral("default"));
    // Qt leaves file and function out of the message context in release builds unless
    // QT_MESSAGELOGCONTEXT is defined, so the source and function checks depend on how the code is
    // built.
    QVERIFY2(first.source.startsWith(QStringLiteral("RuntimeLog.cpp:")), qPrintable(first.source));
    QVERIFY2(first.function.contains(QStringLiteral("RuntimeLog::initialize")), qPrintable(first.function));
    // The version is spelled out here and again in annotations(), so both have to follow a change
    // of the program's version. The executable takes the rest of the text, which allows blanks in
    // its path.
    const QRegularExpression beginText(QStringLiteral(
            "^session_begin app_version= 2\\.36 qt_version= \\d+\\.\\d+\\.\\d+ os= \\S+ os_version= \\d+\\.\\d+\\.\\d+"
            " kernel= \\S+ \\S+ cpu= \\S+ build_cpu= \\S+ executable= (.+)$"));
    const QRegularExpressionMatch begin = beginText.match(first.message);
    QVERIFY2(begin.hasMatch(), qPrintable(first.message));
    QCOMPARE(begin.captured(1), box.program());

    // One session, one process, sequence without gaps in file order.
    for (int i = 0; i < records.size(); ++i) {
        // The position in the file must equal the number: the sixth record carries seq=5. A lost,
        // doubled or swapped line fails here, and a session started anew by the second
        // initialize() call would too.
        QCOMPARE(records[i].seq, quint64(i));
        QCOMPARE(records[i].session, first.session);
        QCOMPARE(records[i].pid, box.pid);
    }

    // Compares the whole message and returns the first match or a null pointer. The pointer leads
    // into records, which must stay unchanged while it is used.
    auto find = [&records](const QString &message) -> const Record * {
        for (const Record &r : records) {
            if (r.message == message)
                return &r;
        }
        return nullptr;
    };

    struct Expected { const char *message; const char *level; };
    for (const Expected &e : { Expected{ "debug text", "DEBUG" }, Expected{ "info text", "INFO" },
                               Expected{ "warning text", "WARN" }, Expected{ "critical text", "ERROR" } }) {
        const Record *r = find(QString::fromLatin1(e.message));
        QVERIFY2(r, e.message);
        QCOMPARE(r->level, QString::fromLatin1(e.level));
        QCOMPARE(r->category, QStringLiteral("default"));
        // The source holds the bare file name and the line, without the folder the compiler saw.
        QVERIFY2(r->source.startsWith(QStringLiteral("tst_runtimelog.cpp:")), qPrintable(r->source));
        QVERIFY2(r->function.contains(QStringLiteral("childMain")), qPrintable(r->function));
    }

    // Quotes, backslashes and line breaks are written unchanged.
    const Record *quoted = find(QStringLiteral("say \"hi\" \\ back\nslash"));
    QVERIFY(quoted);
    // Looking at the raw text shows that no escaping took place: the inner quotes stand as they
    // are, and the line break is a real one that readRecords() joined again.
    QVERIFY(quoted->raw.contains(QStringLiteral("message=\"say \"hi\" \\ back\nslash\" source=")));

    const Record *bare = find(QStringLiteral("without location"));
    QVERIFY(bare);
    QVERIFY(bare->hasCategory);
    QVERIFY(!bare->hasSource);
    QVERIFY(!bare->hasFunction);

    const Record *windows = find(QStringLiteral("windows path"));
    QVERIFY(windows);
    QCOMPARE(windows->category, QStringLiteral("custom.category"));
    QCOMPARE(windows->source, QStringLiteral("Widget.cpp:17"));
    QVERIFY(!windows->hasFunction);

    const Record *uncategorised = find(QStringLiteral("without category"));
    QVERIFY(uncategorised);
    // A null category leaves the field out altogether. It is neither written empty nor replaced by
    // "default".
    QVERIFY(!uncategorised->hasCategory);
    QCOMPARE(uncategorised->source, QStringLiteral("plain.cpp:5"));
    QCOMPARE(uncategorised->function, QStringLiteral("void f()"));

    // An unknown message type is written as FATAL and does not end the process.
    const Record *unknown = find(QStringLiteral("unknown type"));
    QVERIFY(unknown);
    QCOMPARE(unknown->level, QStringLiteral("FATAL"));
    QVERIFY(!unknown->hasCategory && !unknown->hasSource && !unknown->hasFunction);

    // Every message was also passed to the handler installed before.
    for (const char *text : { "session_begin", "debug text", "warning text", "say \"hi\" \\ back\\nslash", "unknown type" })
        QVERIFY2(box.err.contains(QString::fromUtf8(text)), text);
    // The handler installed before gets the type number unchanged, although the log writes it as
    // FATAL.
    QVERIFY(box.err.contains(QStringLiteral("previous|9|unknown type")));
}

void TestRuntimeLog::annotations()
{
    Sandbox box;
    QVERIFY(box.isValid());
    QVERIFY(box.run(QStringLiteral("session")));
    QCOMPARE(box.reported(QStringLiteral("blank")), QStringLiteral("0"));
    QCOMPARE(box.reported(QStringLiteral("note")), QStringLiteral("1"));

    const QString notes = QString::fromUtf8(readAll(box.exeLogs() + QStringLiteral("/developer-notes.log")));
    // The line break at the end of the file would give an empty last piece, which is skipped so
    // that the count is that of the notes.
    const QStringList lines = notes.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 1); // the blank annotation wrote nothing
    const QList<Record> records = readRecords(box.exeLogs() + QStringLiteral("/runtime.log"));
    // In the notes file the text is kept to one line: the ends are trimmed, each run of white
    // space becomes one blank, and quotes get a backslash. The line break with its tab and both
    // double blanks of the input all end up as single blanks.
    const QRegularExpression noteLine(QStringLiteral(
            "^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3} session=(\\S+) version=2\\.36 type=bug report"
            " text=\"first line second \\\\\"quoted\\\\\" line\"$"));
    const QRegularExpressionMatch m = noteLine.match(lines.first());
    QVERIFY2(m.hasMatch(), qPrintable(lines.first()));
    // The shared session name is what links a note to the log of the same run.
    QCOMPARE(m.captured(1), records.first().session);

    // The information message carries the trimmed, uncollapsed text, unquoted.
    int announced = 0;
    // appendAnnotation() was called twice, but the blank text must not be announced, so one
    // message is expected.
    for (const Record &r : records) {
        if (r.message.startsWith(QStringLiteral("developer_annotation"))) {
            ++announced;
            QCOMPARE(r.message, QStringLiteral("developer_annotation type= bug report text= first line\n\tsecond  \"quoted\" line"));
            QCOMPARE(r.level, QStringLiteral("INFO"));
        }
    }
    QCOMPARE(announced, 1);
}

void TestRuntimeLog::releaseHistory()
{
#ifdef HOLLICK_NO_RESOURCES
    QSKIP("the resource bundles are not part of this build");
#else
    // The child is a copy of this very program, so both carry the same resource and the bytes can
    // be compared directly.
    QFile resource(QStringLiteral(":/docs/release-history.json"));
    QVERIFY(resource.open(QIODevice::ReadOnly));
    const QByteArray expected = resource.readAll();
    QVERIFY(!expected.isEmpty());

    Sandbox box;
    QVERIFY(box.isValid());
    QVERIFY(QDir().mkpath(box.exeLogs()));
    const QString copy = box.exeLogs() + QStringLiteral("/release-history.json");
    // A longer stale copy from an earlier start is replaced, not patched.
    QVERIFY(writeFile(copy, QByteArray(expected.size() * 2, 'z')));
    QVERIFY(box.run(QStringLiteral("rotate")));
    QCOMPARE(readAll(copy), expected);

    bool found = false;
    for (const Record &r : readRecords(box.exeLogs() + QStringLiteral("/runtime.log")))
        found = found || r.message == QStringLiteral("release history written ") + copy;
    QVERIFY(found);
#endif
}

void TestRuntimeLog::releaseHistoryWriteFailure()
{
#ifdef HOLLICK_NO_RESOURCES
    QSKIP("the resource bundles are not part of this build");
#else
    QFile resource(QStringLiteral(":/docs/release-history.json"));
    QVERIFY(resource.open(QIODevice::ReadOnly));
    // Half the size lets the copy start and then fail part-way. The same limit holds for
    // runtime.log, hence the lower bound checked next.
    const qint64 limit = resource.size() / 2;
    QVERIFY(limit > 600); // room for the session's first lines

    Sandbox box;
    QVERIFY(box.isValid());
    QVERIFY(box.run(QStringLiteral("rotate"), limit));
    QCOMPARE(box.exitCode, 0);
    // No truncated copy is left, and nothing claims it was written.
    QVERIFY(!QFileInfo::exists(box.exeLogs() + QStringLiteral("/release-history.json")));
    // Standard error is a pipe, to which the file-size limit does not apply, so messages can be
    // looked for here whatever became of the log file.
    QVERIFY(!box.err.contains(QStringLiteral("release history written")));
    QVERIFY(box.err.contains(QStringLiteral("after rotation check")));
#endif
}

void TestRuntimeLog::rotation_data()
{
    QTest::addColumn<qint64>("initialSize");
    QTest::addColumn<bool>("rotatedBeforeFirstLine");
    // The limit itself is still allowed. A log is moved aside when it is larger than that, so the
    // two rows lie on either side of the comparison.
    QTest::newRow("exactly the limit") << RotationLimit << false;
    QTest::newRow("one byte more") << RotationLimit + 1 << true;
}

void TestRuntimeLog::rotation()
{
    QFETCH(qint64, initialSize);
    QFETCH(bool, rotatedBeforeFirstLine);

    Sandbox box;
    QVERIFY(box.isValid());
    QVERIFY(QDir().mkpath(box.exeLogs()));
    const QString log = box.exeLogs() + QStringLiteral("/runtime.log");
    const QString previous = log + QStringLiteral(".1");
    // The padding has no line break at its end, so a line appended to it starts right behind the
    // last p.
    const QByteArray padding(initialSize, 'p');
    QVERIFY(writeFile(log, padding));
    QVERIFY(writeFile(previous, "older generation\n"));

    QVERIFY(box.run(QStringLiteral("rotate")));
    QCOMPARE(box.exitCode, 0);

    const QByteArray older = readAll(previous);
    QVERIFY(!older.contains("older generation")); // the older .1 was replaced
    // The complete old log has to be in the .1 file, whichever message caused the move.
    QVERIFY(older.startsWith(padding));
    const QList<Record> current = readRecords(log);
    QVERIFY(!current.isEmpty());
    if (rotatedBeforeFirstLine) {
        // The file was already past the limit: the session's first line starts a new file.
        QCOMPARE(older.size(), padding.size());
        QCOMPARE(current.first().seq, quint64(0));
    } else {
        // Exactly the limit is kept; the first line takes the file past it, and the next
        // message moves it aside. The numbering goes on across the rotation.
        QVERIFY(older.size() > padding.size());
        QVERIFY(older.mid(padding.size()).contains("seq=0 "));
        QVERIFY(older.mid(padding.size()).contains("session_begin"));
        // Worked through: 5242880 is not above the limit, so seq=0 is appended. The file is then
        // too large, and seq=1 moves it aside and opens the new one.
        QCOMPARE(current.first().seq, quint64(1));
    }
    // Checked on the raw bytes, because readRecords() would take leading padding for part of a
    // first record.
    QVERIFY(!readAll(log).contains("ppp"));
    QCOMPARE(current.last().message, QStringLiteral("after rotation check"));
}

void TestRuntimeLog::fatalMessage()
{
    Sandbox box;
    QVERIFY(box.isValid());
    QVERIFY(box.run(QStringLiteral("fatal")));
    // qFatal() aborts the process, which QProcess reports as a crash.
    QCOMPARE(box.exitStatus, QProcess::CrashExit);
    const QList<Record> records = readRecords(box.exeLogs() + QStringLiteral("/runtime.log"));
    QVERIFY(!records.isEmpty());
    // The record must be in the file before the abort, since nothing held in memory would be
    // written afterwards.
    QCOMPARE(records.last().message, QStringLiteral("fatal ending"));
    QCOMPARE(records.last().level, QStringLiteral("FATAL"));
    // 3 is the value of QtFatalMsg.
    QVERIFY(box.err.contains(QStringLiteral("previous|3|fatal ending")));
    QVERIFY(!box.out.contains(QStringLiteral("log="))); // nothing ran after the message
}

void TestRuntimeLog::concurrentThreads()
{
    Sandbox box;
    QVERIFY(box.isValid());
    QVERIFY(box.run(QStringLiteral("threads")));
    QCOMPARE(box.exitCode, 0);
    bool wellFormed = false;
    const QList<Record> records = readRecords(box.exeLogs() + QStringLiteral("/runtime.log"), &wellFormed);
    // Lines from two threads mixed into each other would not fit the pattern.
    QVERIFY(wellFormed);
    QCOMPARE(records.size(), 1 + 1 + 4 * 250); // session_begin, release history, the threads
    QSet<QString> threadMessages;
    for (int i = 0; i < records.size(); ++i) {
        // File order must equal number order. That holds when taking a number and writing the line
        // are one step; otherwise a thread could take 7 and write after the one that took 8.
        QCOMPARE(records[i].seq, quint64(i));
        if (records[i].message.startsWith(QStringLiteral("thread ")))
            threadMessages << records[i].message;
    }
    // The set drops duplicates, so 1000 entries mean that each text arrived, not merely that the
    // number of lines is right.
    QCOMPARE(threadMessages.size(), 4 * 250);
}

void TestRuntimeLog::folderFallbacks_data()
{
    QTest::addColumn<bool>("blockExecutableFolder");
    QTest::addColumn<bool>("blockStateFolder");
    QTest::addColumn<bool>("blockDataFolder");
    QTest::addColumn<int>("expected"); // 1 executable, 2 application data, 3 temporary, 4 state
    QTest::newRow("executable folder") << false << false << false << 1;
#if defined(Q_OS_WIN) || defined(Q_OS_MACOS)
    QTest::newRow("application data") << true << false << false << 2;
#else
    QTest::newRow("state folder") << true << false << false << 4;
    QTest::newRow("application data") << true << true << false << 2;
#endif
    // With all three folders blocked, the temporary folder is the one candidate left.
    QTest::newRow("temporary folder") << true << true << true << 3;
}

void TestRuntimeLog::folderFallbacks()
{
    QFETCH(bool, blockExecutableFolder);
    QFETCH(bool, blockStateFolder);
    QFETCH(bool, blockDataFolder);
    QFETCH(int, expected);

    Sandbox box;
    QVERIFY(box.isValid());
    // A regular file where a folder should be makes the candidate fail even for root.
    if (blockExecutableFolder)
        QVERIFY(writeFile(box.exeLogs(), "in the way"));
    // The file stands at the organization level, above logs, so the folders below it cannot be
    // made.
    if (blockStateFolder)
        QVERIFY(writeFile(box.state() + QStringLiteral("/Folivra"), "in the way"));
    if (blockDataFolder)
        QVERIFY(writeFile(box.data() + QStringLiteral("/Folivra"), "in the way"));

    QVERIFY(box.run(QStringLiteral("rotate")));
    QCOMPARE(box.exitCode, 0);
    const QString folder = expected == 1 ? box.exeLogs()
        : expected == 2                  ? box.dataLogs()
        : expected == 4                  ? box.stateLogs()
                                         : box.tempLogs();
    // The path the child reports is compared before the file is read, so a log in the wrong folder
    // shows up as a wrong path.
    QCOMPARE(box.reported(QStringLiteral("log")), folder + QStringLiteral("/runtime.log"));
    const QList<Record> records = readRecords(folder + QStringLiteral("/runtime.log"));
    QVERIFY(!records.isEmpty());
    QCOMPARE(records.last().message, QStringLiteral("after rotation check"));

    // Both levels matter: whoever can write to the upper folder could replace the logs folder
    // inside it.
    if (expected == 3) {
        // Inside the shared temporary folder everything is private.
        QCOMPARE(modeOf(box.temp() + QStringLiteral("/Folivra")), mode_t(0700));
        QCOMPARE(modeOf(box.tempLogs()), mode_t(0700));
        QCOMPARE(modeOf(box.tempLogs() + QStringLiteral("/runtime.log")), mode_t(0600));
    }
}

void TestRuntimeLog::temporaryFallbackRefusesForeignFolder_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("folder writable by others") << "chmod0777";
    // This row has to run as root, as an ordinary user may not give a folder to someone else.
    QTest::newRow("folder owned by someone else") << "chown";
    QTest::newRow("folder is a link") << "folderlink";
    QTest::newRow("runtime.log is a link") << "loglink";
}

void TestRuntimeLog::temporaryFallbackRefusesForeignFolder()
{
    QFETCH(QString, kind);

    Sandbox box;
    QVERIFY(box.isValid());
    // The first three candidates are blocked so that the temporary folder has to be tried.
    QVERIFY(writeFile(box.exeLogs(), "in the way"));
    QVERIFY(writeFile(box.state() + QStringLiteral("/Folivra"), "in the way"));
    QVERIFY(writeFile(box.data() + QStringLiteral("/Folivra"), "in the way"));

    const QString top = box.temp() + QStringLiteral("/Folivra");
    const QString elsewhere = box.path(QStringLiteral("elsewhere"));
    const QString victim = box.path(QStringLiteral("victim.txt"));
    QVERIFY(writeFile(victim, "untouched\n"));
    // The logs folder exists behind the link, so a program that followed the link would succeed in
    // writing there and be noticed.
    QVERIFY(QDir().mkpath(elsewhere + QStringLiteral("/logs")));

    if (kind == QLatin1String("folderlink")) {
        QVERIFY(QFile::link(elsewhere, top));
    } else {
        // The folders are first made private, as the log itself would make them. The branches
        // below then add one defect each, so a refusal can be put down to that defect.
        QVERIFY(QDir().mkpath(box.tempLogs()));
        ::chmod(QFile::encodeName(top).constData(), 0700);
        ::chmod(QFile::encodeName(box.tempLogs()).constData(), 0700);
        if (kind == QLatin1String("chmod0777"))
            QCOMPARE(::chmod(QFile::encodeName(top).constData(), 0777), 0);
        else if (kind == QLatin1String("chown"))
            QCOMPARE(::chown(QFile::encodeName(top).constData(), 4242, 4242), 0);
        else
            QVERIFY(QFile::link(victim, box.tempLogs() + QStringLiteral("/runtime.log")));
    }

    QVERIFY(box.run(QStringLiteral("session")));
    QCOMPARE(box.exitStatus, QProcess::NormalExit);
    QCOMPARE(box.exitCode, 0);
    // The log folder is still the temporary fallback, but nothing went into it.
    QCOMPARE(box.reported(QStringLiteral("log")), box.tempLogs() + QStringLiteral("/runtime.log"));
    QCOMPARE(readAll(victim), QByteArray("untouched\n"));
    QVERIFY(QDir(elsewhere + QStringLiteral("/logs")).isEmpty());
    if (kind == QLatin1String("loglink")) {
        // The folder itself is ours: only the planted link is refused.
        QVERIFY(QFileInfo(box.tempLogs() + QStringLiteral("/runtime.log")).isSymLink());
    } else if (kind != QLatin1String("folderlink")) {
        // The listing covers the notes and the release history copy as well as runtime.log.
        // QDir::System adds entries such as dangling links that would otherwise be left out.
        const QStringList left = QDir(box.tempLogs()).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
        QVERIFY2(left.isEmpty(), qPrintable(left.join(QLatin1Char(' '))));
    }
    // The messages still reach the handler installed before.
    QVERIFY(box.err.contains(QStringLiteral("previous|4|info text")));
}

void TestRuntimeLog::emptyDataLocationIsSkipped()
{
    // Without an application data location the second candidate is skipped rather than
    // turned into a "/logs" folder at the root of the file system.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString blockedExe = dir.filePath(QStringLiteral("bin"));
    QVERIFY(QDir().mkpath(blockedExe));
    QVERIFY(writeFile(blockedExe + QStringLiteral("/logs"), "in the way"));
    const QString temp = dir.filePath(QStringLiteral("tmp"));
    QVERIFY(QDir().mkpath(temp));

    // The choice is called in this process with its candidates as arguments, so an empty location
    // can be given without changing the environment.
    const RuntimeLog::detail::LogFolderChoice choice = RuntimeLog::detail::chooseLogFolder(blockedExe, QString(), temp);
    QCOMPARE(choice.folder, temp + QStringLiteral("/Folivra/logs"));
    // The flag tells the caller that the folder lies in a place shared with other users.
    QVERIFY(choice.sharedTemporaryFolder);
}

// An installed program (executable in a system folder) or one whose folder cannot be written
// logs into the per-user state folder; a portable copy keeps its logs next to itself.
void TestRuntimeLog::installedProgramLogsInStateFolder_data()
{
    QTest::addColumn<bool>("systemFolder");
    QTest::addColumn<bool>("blocked");
    QTest::addColumn<QString>("expected"); // "exe", "state"
    QTest::newRow("portable copy") << false << false << "exe";
    // The folder can be written here, so it is the system flag alone that turns the choice to the
    // state folder.
    QTest::newRow("system folder") << true << false << "state";
    QTest::newRow("folder not writable") << false << true << "state";
}

void TestRuntimeLog::installedProgramLogsInStateFolder()
{
    QFETCH(bool, systemFolder);
    QFETCH(bool, blocked);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString exe = dir.filePath(QStringLiteral("bin"));
    QVERIFY(QDir().mkpath(exe));
    if (blocked) // a file where the folder would go: root may write anywhere
        QVERIFY(writeFile(exe + QStringLiteral("/logs"), "in the way"));
    // This path is not created beforehand. The choice has to make all its levels, which the
    // isDir() check confirms.
    const QString state = dir.filePath(QStringLiteral("state/Folivra/Folivra"));
    const QString data = dir.filePath(QStringLiteral("data"));

    const RuntimeLog::detail::LogFolderChoice choice = RuntimeLog::detail::chooseLogFolder(
        exe, data, dir.filePath(QStringLiteral("tmp")), state, systemFolder);
    QCOMPARE(choice.folder, expected == QLatin1String("exe") ? exe + QStringLiteral("/logs")
                                                             : state + QStringLiteral("/logs"));
    QVERIFY(QFileInfo(choice.folder).isDir());
    // Nothing was made next to a program in a system folder.
    if (systemFolder)
        QVERIFY(!QFileInfo::exists(exe + QStringLiteral("/logs")));
}

void TestRuntimeLog::stateFolderFollowsXdg()
{
#if defined(Q_OS_WIN) || defined(Q_OS_MACOS)
    QCOMPARE(Platform::stateDirectory(), QString());
    QVERIFY(!Platform::isSystemDirectory(QStringLiteral("/usr/bin")));
#else
    const QByteArray saved = qgetenv("XDG_STATE_HOME");
    // The guard runs when the function is left, so a failed comparison, which returns early, does
    // not leave the changed variable to later code.
    const auto restore = qScopeGuard([saved] { qputenv("XDG_STATE_HOME", saved); });
    QString suffix;
    // The suffix is built from the names this process really has. The organization is not set
    // here, so that part is skipped, while Qt derives an application name from the executable.
    for (const QString &name : {QCoreApplication::organizationName(), QCoreApplication::applicationName()})
        if (!name.isEmpty())
            suffix += QLatin1Char('/') + name;
    QVERIFY(!suffix.isEmpty());
    qputenv("XDG_STATE_HOME", "/somewhere/state");
    QCOMPARE(Platform::stateDirectory(), QStringLiteral("/somewhere/state") + suffix);
    qputenv("XDG_STATE_HOME", "relative/state"); // not absolute: ignored
    QCOMPARE(Platform::stateDirectory(), QDir::homePath() + QStringLiteral("/.local/state") + suffix);
    qunsetenv("XDG_STATE_HOME");
    // Without the variable the result is the same as for a relative path: .local/state in the home
    // folder.
    QCOMPARE(Platform::stateDirectory(), QDir::homePath() + QStringLiteral("/.local/state") + suffix);

    QVERIFY(Platform::isSystemDirectory(QStringLiteral("/usr/bin")));
    QVERIFY(Platform::isSystemDirectory(QStringLiteral("/opt/folivra/bin")));
    // The name begins with /usr but is not inside it, so comparing prefixes has to respect the
    // path separator.
    QVERIFY(!Platform::isSystemDirectory(QStringLiteral("/usrlocal")));
    QVERIFY(!Platform::isSystemDirectory(QDir::homePath() + QStringLiteral("/Apps/Folivra")));
#endif
}

int main(int argc, char **argv)
{
    // The child path is taken before an application object is made here, because childMain()
    // creates its own and there may be just one. The count check also covers argv[2].
    if (argc >= 3 && qstrcmp(argv[1], "--child") == 0)
        return childMain(argc, argv);
    QCoreApplication app(argc, argv);
    TestRuntimeLog test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_runtimelog.moc"
