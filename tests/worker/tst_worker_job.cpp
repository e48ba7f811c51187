// The worker program as the window starts it: command line, job file, report lines, exit codes.
#include "psd_builder.h"
#include "worker_test_files.h"

#include "psd/document.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The defaults stand for a run that gave no result: runWorker returns them untouched when the
// worker does not finish, and since no test expects exit code -1, a hung worker fails its test at
// the first check of the code or status.
struct Run {
    int exitCode = -1;
    QProcess::ExitStatus status = QProcess::CrashExit;
    QList<QStringList> records;  // report lines split at TAB
    QByteArray out;
    QByteArray err;
};

// Starts the worker program, waits for its end and cuts its standard output into records, so that
// records[i][0] is the kind of line i and the fields follow. An empty workingDir leaves the worker
// in the test's own folder, which matters to jobs with relative paths.
Run runWorker(const QStringList& args, const QString& workingDir = QString()) {
    QProcess p;
    if (!workingDir.isEmpty()) p.setWorkingDirectory(workingDir);
    p.start(QStringLiteral(TAMSLEY_PATH), args);
    Run r;
    // False after two minutes or when the program could not start. QProcess kills a process that
    // still runs when p goes out of scope, so a hung worker does not outlive its test.
    if (!p.waitForFinished(120000)) return r;
    r.exitCode = p.exitCode();
    r.status = p.exitStatus();
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    // Output that ends with a line break gives an empty last piece when split; skipping it makes
    // records.last() the last real line, on which the checks for DONE rely.
    for (const QByteArray& line : r.out.split('\n'))
        if (!line.isEmpty()) r.records << QString::fromUtf8(line).split('\t');
    return r;
}

// The QFile is closed, and so written out, when the function returns; the worker started
// afterwards therefore reads a complete file. The name is fixed: a second call for the same folder
// replaces the first job, which two tests do once the earlier worker has ended.
QString writeJob(const QString& folder, const QJsonObject& job) {
    const QString path = folder + "/job.json";
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(QJsonDocument(job).toJson(QJsonDocument::Compact));
    return path;
}

// Writes a document with one layer and an XMP packet holding the given number of ancestor entries.
// With 0 the packet has nothing to remove, which is how the tests get a document that the worker
// reports as clean or unchanged. Returns the path so that the call can stand where a path is
// needed.
QString makeDocument(const QString& path, int ancestors = 30) {
    fixtures::doc_spec desc;
    fixtures::xmp_spec xmp;
    xmp.ancestors = ancestors;
    desc.xmp = fixtures::xmp_packet(xmp);
    fixtures::layer_spec layer;
    layer.name = "Layer 1";
    desc.layers = {layer};
    fixtures::write_document(desc, path.toStdString());
    return path;
}

// Makes records comparable as plain strings. PROGRESS lines are predictable and stay whole, as in
// "PROGRESS|5|200|读取：a.psd"; other records shrink to their kind, because a LOG or DONE text holds
// byte counts that depend on the fixture's size.
QStringList kindsAndTexts(const QList<QStringList>& records) {
    QStringList out;
    for (const QStringList& r : records) {
        // value(0) gives an empty string where operator[] would assert, so an odd record shows up
        // as a difference in the list and not as a crash of the test program.
        if (r.value(0) == "PROGRESS") out << r.mid(0, 4).join('|');
        else out << r.value(0);
    }
    return out;
}

}  // namespace

// These tests start the real worker program and judge it from outside. The class has no members: a
// test that needs files makes its own QTemporaryDir, so no test depends on what another left
// behind.
class TestWorkerJob : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs the slot named with _data first; the rows it adds are then handed to the test
    // of the same name, one run for each row.
    void commandLine_data();
    void commandLine();
    void unreadableJobs_data();
    void unreadableJobs();
    void emptyJobWritesOneError();
    void recordsOfATwoDocumentJob();
    void failureOfOneDocumentDoesNotStopTheJob();
    void relativePathsAndRepeats();
    void scanJobWritesNothing();
    void jobKeepsModificationTimes_data();
    void jobKeepsModificationTimes();
    void survivesLosingItsOutput();
    void failingDiskFailsOneDocumentOnly();
    void twoWorkersOnOneDocument();
};

// The rows differ in their arguments alone, since every one must end the same way. No x.json is
// made for them: a missing job file gives exit code 3 in unreadableJobs, so the 2 expected here
// shows that the command line is refused before the job is opened.
void TestWorkerJob::commandLine_data() {
    QTest::addColumn<QStringList>("args");
    QTest::newRow("nothing") << QStringList{};
    QTest::newRow("job without path") << QStringList{"--job"};
    QTest::newRow("unknown option") << QStringList{"--job", "x.json", "--deep"};
    // Help is an answer of its own only alone; beside a job it is a usage error.
    QTest::newRow("help beside a job") << QStringList{"--job", "x.json", "--help"};
    QTest::newRow("unknown command") << QStringList{"shrink", "x.psd"};
}

// The usage text belongs on standard error. Standard output is read as report lines, so a usage
// text there would be taken for records.
void TestWorkerJob::commandLine() {
    QFETCH(QStringList, args);
    const Run r = runWorker(args);
    QCOMPARE(r.exitCode, 2);
    QVERIFY(r.out.isEmpty());
    QVERIFY(r.err.contains("usage"));
}

// Contents that fail at successive stages: text that does not parse, valid JSON with an array at
// the top, an object whose list holds a number, and no file at all.
void TestWorkerJob::unreadableJobs_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("not JSON") << QByteArray("{files:");
    QTest::newRow("not an object") << QByteArray("[\"a.psd\"]");
    QTest::newRow("entry not a string") << QByteArray("{\"files\":[1]}");
    // A null QByteArray, unlike the literals above, makes isNull() true; the test takes it as the
    // sign to create no job file. An empty but non-null value would create an empty file instead.
    QTest::newRow("missing file") << QByteArray();
}

void TestWorkerJob::unreadableJobs() {
    QFETCH(QByteArray, content);
    QTemporaryDir dir;
    const QString job = dir.filePath("job.json");
    // The file object lives inside this block, so it is closed and its bytes are written before
    // the worker starts below.
    if (!content.isNull()) {
        QFile f(job);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    const Run r = runWorker({"--job", job});
    QCOMPARE(r.status, QProcess::NormalExit);
    QCOMPARE(r.exitCode, 3);  // the job file could not be read
    QVERIFY(r.out.isEmpty());
    QVERIFY(!r.err.isEmpty());
}

// A job without a files key is still readable, so the code is 2 and not the 3 of an unreadable
// job, and the complaint is a record on standard output. Comparing the whole list also shows that
// no DONE follows it.
void TestWorkerJob::emptyJobWritesOneError() {
    QTemporaryDir dir;
    const Run r = runWorker({"--job", writeJob(dir.path(), {{"deep", true}})});
    QCOMPARE(r.exitCode, 2);
    QCOMPARE(r.records, (QList<QStringList>{{"ERROR", "没有可处理的 PSD/PSB 文件"}}));
}

void TestWorkerJob::recordsOfATwoDocumentJob() {
    QTemporaryDir dir;
    const QString a = makeDocument(dir.filePath("a.psd"));
    const QString b = makeDocument(dir.filePath("b.psd"));
    // Here deep is the number 0, not false. The expected list has no line for the scan of embedded
    // objects, so 0 must count as off.
    const Run r = runWorker({"--job", writeJob(dir.path(), {{"deep", 0}, {"files", QJsonArray{a, b}}})});
    QCOMPARE(r.exitCode, 0);
    // A document owns 100 units of the total, 200 for two. The second repeats the steps of the
    // first moved up by 100: reading is 5 and then 105, writing 75 and then 175. The order of the
    // list matters as much as its content.
    const QStringList expected = {
        "PROGRESS|5|200|读取：a.psd",         "PROGRESS|15|200|清理文档元数据：a.psd",
        "PROGRESS|75|200|写入优化文件：a.psd", "PROGRESS|90|200|校验图层结构：a.psd",
        "LOG",                                "PROGRESS|100|200|完成：a.psd",
        "ITEM",
        "PROGRESS|105|200|读取：b.psd",       "PROGRESS|115|200|清理文档元数据：b.psd",
        "PROGRESS|175|200|写入优化文件：b.psd", "PROGRESS|190|200|校验图层结构：b.psd",
        "LOG",                                "PROGRESS|200|200|完成：b.psd",
        "ITEM",
        "DONE",
    };
    QCOMPARE(kindsAndTexts(r.records), expected);
    // Index 4 is the first LOG, after four PROGRESS lines. The text is compared up to the number
    // of bytes saved, which depends on the fixture.
    QVERIFY(r.records[4][1].startsWith("已完成：a.psd；清理元数据 1 项；嵌入对象 0 个；节省 "));
    // Each document's own result, named by its path as the job gives it.
    QCOMPARE(r.records[6], (QStringList{"ITEM", "ok", a}));
    // One document gives seven records, so the second ITEM stands at 6 + 7 = 13.
    QCOMPARE(r.records[13], (QStringList{"ITEM", "ok", b}));
    const QJsonObject done = QJsonDocument::fromJson(r.records.last().value(1).toUtf8()).object();
    QCOMPARE(done.keys().size(), 6);
    // The default of -1 keeps a missing key from passing as the expected 0.
    QCOMPARE(done.value("unchanged").toInt(-1), 0);
    QCOMPARE(done.value("exported").toInt(), 2);
    QCOMPARE(done.value("failed").toInt(), 0);
    QCOMPARE(done.value("modifications").toInt(), 2);
    QVERIFY(done.value("bytesSaved").toInteger() > 0);
    // QJsonObject sorts its keys, so the parsed object cannot show the order in which they were
    // written; comparing the raw text does.
    QVERIFY(r.records.last().value(1).startsWith("{\"exported\":2,\"skipped\":0,\"failed\":0,\"bytesSaved\":"));
}

void TestWorkerJob::failureOfOneDocumentDoesNotStopTheJob() {
    QTemporaryDir dir;
    // A name with a line break: the failure message carries it, the report line must not.
    const QString missing = dir.filePath("gone\naway.psd");
    const QString b = makeDocument(dir.filePath("b.psd"));
    const Run r = runWorker({"--job", writeJob(dir.path(), {{"deep", true}, {"files", QJsonArray{missing, b}}})});
    // Code 4 reports that a document failed, even though the other one was written.
    QCOMPARE(r.exitCode, 4);
    QCOMPARE(r.records[0].value(0), QString("LOG"));
    QVERIFY(r.records[0].value(1).startsWith("处理失败：gone away.psd（IOError: "));
    QVERIFY(r.records[0].value(1).endsWith("）"));
    // A failed document still moves the progress to the end of its share, 100 of 200, so the next
    // one starts at 105 as it would after a success.
    QCOMPARE(r.records[1], (QStringList{"PROGRESS", "100", "200", "失败：gone away.psd"}));
    // The path as written into the job, its line break made a space like every field's.
    QCOMPARE(r.records[2], (QStringList{"ITEM", "failed", dir.filePath("gone away.psd")}));
    QCOMPARE(r.records[3], (QStringList{"PROGRESS", "105", "200", "读取：b.psd"}));
    // With deep on, the end of the embedded scan is reported at 60 within a document's share: 100
    // + 60 = 160 for the second.
    QVERIFY(kindsAndTexts(r.records).contains("PROGRESS|160|200|完成嵌入对象扫描：b.psd"));
    QVERIFY(r.records.last().value(1).startsWith("{\"exported\":1,\"skipped\":0,\"failed\":1,"));

    // Every document failing still ends with DONE.
    const Run all = runWorker({"--job", writeJob(dir.path(), {{"files", QJsonArray{missing}}})});
    QCOMPARE(all.exitCode, 4);
    QCOMPARE(all.records.last(),
             (QStringList{"DONE", "{\"exported\":0,\"skipped\":0,\"failed\":1,\"bytesSaved\":0,\"modifications\":0,"
                                  "\"unchanged\":0}"}));
}

void TestWorkerJob::relativePathsAndRepeats() {
    QTemporaryDir dir;
    QDir(dir.path()).mkdir("docs");
    makeDocument(dir.filePath("docs/a.psd"));
    // Relative to the worker's working folder; listed twice, processed twice.
    const Run r = runWorker({"--job", writeJob(dir.path(), {{"files", QJsonArray{"docs/a.psd", "./docs/../docs/a.psd"}}})},
                            dir.path());
    QCOMPARE(r.exitCode, 0);
    // The second run finds nothing to remove and leaves the document as it is.
    QVERIFY(r.records.last().value(1).startsWith("{\"exported\":1,"));
    QVERIFY(r.records.last().value(1).endsWith(",\"modifications\":1,\"unchanged\":1}"));
    QVERIFY(r.records.contains(QStringList{"LOG", "无需清理：a.psd；没有可清理的元数据，文件未改动"}));
    // ITEM names each document as the job wrote it, not as the worker resolved it.
    QStringList items;
    // Gathers the state and path of the ITEM records in order, so that one comparison covers their
    // number, order and spelling.
    for (const QStringList& record : r.records)
        if (record.value(0) == "ITEM") items << record.value(1) + '|' + record.value(2);
    QCOMPARE(items, (QStringList{"ok|docs/a.psd", "unchanged|./docs/../docs/a.psd"}));
}

void TestWorkerJob::scanJobWritesNothing() {
    QTemporaryDir dir;
    const QString a = makeDocument(dir.filePath("a.psd"), 25);
    const QString clean = makeDocument(dir.filePath("clean.psd"), 0);
    const QString missing = dir.filePath("gone.psd");
    // The contents of both files joined into one value; a changed byte in either shows in a single
    // comparison after the scan.
    const QByteArray before = worker_test::readAll(a) + worker_test::readAll(clean);
    const QFileInfo info(a);
    const QDateTime modified = info.lastModified();
    const Run r = runWorker(
        {"--job", writeJob(dir.path(), {{"scan", true}, {"deep", true}, {"files", QJsonArray{a, clean, missing}}})});
    QCOMPARE(r.exitCode, 4);
    QCOMPARE(worker_test::readAll(a) + worker_test::readAll(clean), before);
    QCOMPARE(QFileInfo(a).lastModified(), modified);
    // Listing hidden files too would reveal a temporary copy left behind by the scan.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), (QStringList{"a.psd", "clean.psd", "job.json"}));

    QList<QStringList> scans;
    for (const QStringList& record : r.records)
        if (record.value(0) == "SCAN") scans << record;
    QCOMPARE(scans.size(), 3);
    QCOMPARE(scans[0].value(1), QString("removable"));
    QVERIFY(scans[0].value(2).toLongLong() > 0);
    // Behind the kind, state and byte figure comes the count 25, the number of ancestors the
    // fixture was given, then two zeros and the path as the job has it.
    QCOMPARE(scans[0].mid(3), (QStringList{"25", "0", "0", a}));
    QCOMPARE(scans[1], (QStringList{"SCAN", "clean", "0", "0", "0", "0", clean}));
    QCOMPARE(scans[2], (QStringList{"SCAN", "failed", "0", "0", "0", "0", missing}));
    // The failure reason comes as in a run, right before the record.
    const qsizetype failedAt = r.records.indexOf(scans[2]);
    // The LOG stands two places before the SCAN, with one record in between.
    QVERIFY(r.records[failedAt - 2].value(1).startsWith("处理失败：gone.psd（IOError: "));
    // In a scan, exported counts the document that could be slimmed and unchanged the clean one,
    // while bytesSaved stays 0 because nothing was written; the possible saving is found in the
    // SCAN record alone.
    QCOMPARE(r.records.last(),
             (QStringList{"DONE", "{\"exported\":1,\"skipped\":0,\"failed\":1,\"bytesSaved\":0,\"modifications\":0,"
                                  "\"unchanged\":1}"}));

    // The figure is what the run then saves.
    const Run run = runWorker({"--job", writeJob(dir.path(), {{"deep", true}, {"files", QJsonArray{a}}})});
    QCOMPARE(run.exitCode, 0);
    const QJsonObject done = QJsonDocument::fromJson(run.records.last().value(1).toUtf8()).object();
    QCOMPARE(done.value("bytesSaved").toInteger(), scans[0].value(2).toLongLong());
}

void TestWorkerJob::jobKeepsModificationTimes_data() {
    QTest::addColumn<QJsonObject>("job");  // without its files
    QTest::addColumn<bool>("kept");
    QTest::newRow("as the window writes it with the setting on") << QJsonObject{{"deep", false}, {"keepDates", true}} << true;
    QTest::newRow("deep") << QJsonObject{{"deep", true}, {"keepDates", true}} << true;
    QTest::newRow("setting off: no key") << QJsonObject{{"deep", false}} << false;
    QTest::newRow("false") << QJsonObject{{"deep", false}, {"keepDates", false}} << false;
}

// The job's keepDates: every slimmed document keeps its modification time to the nanosecond; a
// clean one is not touched either way.
void TestWorkerJob::jobKeepsModificationTimes() {
    QFETCH(QJsonObject, job);
    QFETCH(bool, kept);
    QTemporaryDir dir;
    const QString a = makeDocument(dir.filePath("a.psd"));
    const QString b = makeDocument(dir.filePath("b.psd"));
    const QString clean = makeDocument(dir.filePath("clean.psd"), 0);
    for (const QString& path : {a, b, clean}) worker_test::setOldModificationTime(path);
    // The time of a is later compared with that of b as well, so this relies on
    // setOldModificationTime giving the files one and the same time.
    const QString old = worker_test::modificationTime(a);
    const QString cleanIdentity = worker_test::fileIdentity(clean);
    job.insert("files", QJsonArray{a, b, clean});
    const Run r = runWorker({"--job", writeJob(dir.path(), job)});
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.records.last().value(0), QStringLiteral("DONE"));
    const QJsonObject done = QJsonDocument::fromJson(r.records.last().value(1).toUtf8()).object();
    QCOMPARE(done.value("failed").toInt(-1), 0);
    QCOMPARE(done.value("unchanged").toInt(-1), 1);
    for (const QString& path : {a, b}) {
        if (kept) QCOMPARE(worker_test::modificationTime(path), old);
        else QVERIFY(worker_test::modificationTime(path) != old);
    }
    // Checked whatever the setting: a document with nothing to remove must stay the same file, not
    // be replaced by an equal copy.
    QCOMPARE(worker_test::fileIdentity(clean), cleanIdentity);
}

// Writing to a pipe without a reader raises SIGPIPE, which by default ends the process. The worker
// must outlast that and finish its documents, with exit code 0.
void TestWorkerJob::survivesLosingItsOutput() {
    QTemporaryDir dir;
    QStringList files;
    for (int i = 0; i < 3; ++i) files << makeDocument(dir.filePath(QString("d%1.psd").arg(i)), 2000);
    // Standard output is a pipe whose reading end is already closed: every line meets a broken pipe.
    const QByteArray job = QFile::encodeName(writeJob(dir.path(), {{"files", QJsonArray::fromStringList(files)}}));
    int fds[2];
    QVERIFY(::pipe(fds) == 0);
    ::close(fds[0]);
    // The file actions are carried out in the child before the program starts, so the pipe becomes
    // the worker's standard output while the test keeps its own.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    // The array must end with a null pointer, and its strings must stay alive during the call; job
    // is a named variable for that reason.
    char* argv[] = {const_cast<char*>(TAMSLEY_PATH), const_cast<char*>("--job"), const_cast<char*>(job.constData()), nullptr};
    pid_t pid = 0;
    // posix_spawn returns the error number itself, so 0 is success.
    QCOMPARE(::posix_spawn(&pid, TAMSLEY_PATH, &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    int status = 0;
    QCOMPARE(::waitpid(pid, &status, 0), pid);
    // A worker ended by a signal makes WIFEXITED false, which tells that case apart from a bad
    // exit code.
    QVERIFY2(WIFEXITED(status), "the worker was killed");
    QCOMPARE(WEXITSTATUS(status), 0);
    for (const QString& f : files) {
        QFile file(f);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(!file.readAll().contains("DocumentAncestors"));
    }
}

void TestWorkerJob::failingDiskFailsOneDocumentOnly() {
    QTemporaryDir dir;
    // Too large for the file-size limit below: writing its slimmed copy fails half-way.
    fixtures::doc_spec big;
    fixtures::xmp_spec xmp;
    xmp.ancestors = 10;
    big.xmp = fixtures::xmp_packet(xmp);
    // 2 MiB of image data against the limit of 1 MiB set below. The fixture is written by the test
    // process, which the limit does not bind.
    big.image_data_bytes = 2 << 20;
    const QString large = dir.filePath("large.psd");
    fixtures::write_document(big, large.toStdString());
    const QByteArray largeBefore = [&] { QFile f(large); f.open(QIODevice::ReadOnly); return f.readAll(); }();
    // A file standing where a folder should be.
    QFile blocker(dir.filePath("folder"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString small = makeDocument(dir.filePath("small.psd"));

    QProcess p;
    // The modifier runs in the child between fork and exec, so the limit holds for the worker
    // alone. Passing it raises SIGXFSZ, which would end the process by default; the check for
    // NormalExit shows that the worker turns it into an ordinary write error.
    p.setChildProcessModifier([] {
        const rlimit limit{1 << 20, 1 << 20};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    });
    // The good document comes last, so it can succeed only if the job goes on after both failures.
    const QString job = writeJob(dir.path(), {{"files", QJsonArray{large, dir.filePath("folder/inside.psd"), small}}});
    p.start(QStringLiteral(TAMSLEY_PATH), {"--job", job});
    QVERIFY(p.waitForFinished(120000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 4);
    const QStringList lines = QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    QVERIFY2(lines.filter("处理失败：large.psd（IOError: ").filter("File too large").size() == 1, qPrintable(lines.join('\n')));
    QVERIFY(lines.filter("处理失败：inside.psd（IOError: ").filter("Not a directory").size() == 1);
    QVERIFY(lines.last().startsWith("DONE\t{\"exported\":1,\"skipped\":0,\"failed\":2,"));

    QFile f(large);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), largeBefore);
    // No half-written copy of the large document may remain; hidden files are listed for that
    // reason.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name),
             (QStringList{"folder", "job.json", "large.psd", "small.psd"}));
}

// Two workers started together on one document (two people slimming one shared folder): one
// slims it, the other finds it taken and fails at once, and nothing else is left in the folder.
void TestWorkerJob::twoWorkersOnOneDocument() {
    // The document gets a folder of its own because job.json lies in the outer one; the listing at
    // the end can then demand exactly one file.
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir("shared"));
    const QString path = dir.filePath("shared/Poster.psd");
    fixtures::doc_spec desc;
    fixtures::xmp_spec xmp;
    xmp.ancestors = 50;
    desc.xmp = fixtures::xmp_packet(xmp);
    desc.image_data_bytes = 128 << 20;  // long enough to write and flush that the runs overlap
    fixtures::write_document(desc, path.toStdString());
    const QString job = writeJob(dir.path(), {{"files", QJsonArray{path}}});

    QProcess first, second;
    first.start(QStringLiteral(TAMSLEY_PATH), {"--job", job});
    second.start(QStringLiteral(TAMSLEY_PATH), {"--job", job});
    QVERIFY(first.waitForFinished(120000));
    QVERIFY(second.waitForFinished(120000));
    // Either process may win, so the codes are sorted before the comparison: 0 for the winner, 4
    // for the loser. The loser is then looked up by its code.
    QList<int> codes{first.exitCode(), second.exitCode()};
    std::sort(codes.begin(), codes.end());
    QCOMPARE(codes, (QList<int>{0, 4}));
    QProcess& loser = first.exitCode() == 4 ? first : second;
    const QStringList lines = QString::fromUtf8(loser.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.value(0), QString("LOG\t处理失败：Poster.psd（LockError: 文档正由另一个进程处理，未作改动）"));
    QCOMPARE(lines.size(), 4);  // the failure's LOG, PROGRESS and ITEM, then DONE

    QCOMPARE(QDir(dir.filePath("shared")).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{"Poster.psd"});
    // The file is opened anew through the library, which shows that the winner left a readable
    // document, and its XMP resource is checked for the removed property.
    const auto slimmed = psd::document::open_file(path.toStdString());
    const auto packet = slimmed->resource_data(1060);
    QVERIFY(packet.has_value());
    QVERIFY(!QByteArray(reinterpret_cast<const char*>(packet->data()), int(packet->size())).contains("DocumentAncestors"));
}

QTEST_GUILESS_MAIN(TestWorkerJob)
#include "tst_worker_job.moc"
