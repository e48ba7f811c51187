// Slimming runs of two batches against a stand-in worker that misbehaves: it floods its output,
// writes invalid UTF-8 and NUL bytes, writes an endless line, ends without DONE or dies by a
// signal. Whatever it does, the window's event loop keeps turning, every batch is booked exactly
// once, the second batch starts exactly once and the run ends with its summary.
//
// Each run also prints what it cost (worst pause of the event loop, duration, memory of this
// process, size of the page log) as figures for the reader; none of them is a pass criterion
// except a pause long enough to count as a hang.

#include "FolivraVersion.h"
#include "IntegratedToolPage.h"
#include "Localisation.h"
#include "PageTestSupport.h"
#include "RunTestSupport.h"
#include "ToolDropTree.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QtTest>

#include <memory>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace {

QString sizeText(qint64 bytes)
{
    return sizeLocale().formattedDataSize(bytes, 2, QLocale::DataSizeIecFormat);
}

const QString abnormalEnd = QStringLiteral("瘦身后台异常结束");
const QString firstBatch = QStringLiteral("开始瘦身批次：第 1-20 项，共 25 项。");
const QString secondBatch = QStringLiteral("开始瘦身批次：第 21-25 项，共 25 项。");

QString abnormalLine(int count, int exitCode)
{
    return QStringLiteral("瘦身后台异常结束，当前批次 %1 项未完成，退出码：%2。").arg(count).arg(exitCode);
}

// A worker that never ran, or that was ended by a signal, has no exit code to show.
QString failedStartLine(int count)
{
    return QStringLiteral("瘦身后台异常结束：后台组件无法启动，当前批次 %1 项未处理。").arg(count);
}

QString crashLine(int count)
{
    return QStringLiteral("瘦身后台异常结束：后台组件意外终止，当前批次 %1 项未完成。").arg(count);
}

QString summaryLine(int completed, int failed, qint64 saved)
{
    return QStringLiteral("瘦身任务结束：完成 %1 项，失败 %2 项，累计节省 %3。")
        .arg(completed)
        .arg(failed)
        .arg(sizeText(saved));
}

// A script line that makes the stand-in write `bytes` exactly as they are.
QString bytesCommand(const QByteArray &bytes)
{
    return QStringLiteral("bytes ") + QString::fromLatin1(bytes.toHex());
}

// The second batch of every run: five documents, reported normally, one byte saved each.
const QString wellBehaved = QStringLiteral("progress-all\ndone-all 1\nexit 0");

// A field of /proc/self/status in KiB; -1 where there is no such file.
qint64 statusKiB(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly | QIODevice::Text))
        return -1;
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// Resets the peak resident size (VmHWM) to the current one, so that a run's peak is its own.
bool resetPeakResidentSize()
{
    QFile clearRefs(QStringLiteral("/proc/self/clear_refs"));
    return clearRefs.open(QIODevice::WriteOnly) && clearRefs.write("5") == 1;
}

// Ticks every 50 ms and keeps the longest time between two ticks: how long the event loop was
// kept from turning.
class EventLoopWatch
{
public:
    EventLoopWatch()
    {
        timer.setInterval(50);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            worst = std::max(worst, sinceTick.restart());
        });
        sinceTick.start();
        timer.start();
    }

    qint64 worstGap() const { return std::max(worst, sinceTick.elapsed()); }

private:
    QTimer timer;
    QElapsedTimer sinceTick;
    qint64 worst = 0;
};

} // namespace

class MisbehavingWorkerTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void misbehaviour_data();
    void misbehaviour();
    void floodIsHandledInSlices();
    void startFailsForWantOfPipes();
    void failedStartReportedWhileStarting();
    void crashAmongParallelBatches();

private:
    QStringList makeDocuments(int count);
    void setScript(const QString &script);

    TestSupport::Sandbox sandbox;
    QString workerLog;
    QString workerPath;
    std::unique_ptr<QTemporaryDir> documents;
};

void MisbehavingWorkerTest::initTestCase()
{
    // These cases script the stand-in's starts in order and count its starts: one batch at a
    // time, as the machine with a single core runs them (several at once start in any order).
    qputenv("FOLIVRA_SLIMMING_PROCESSES", "1");
    QVERIFY(sandbox.enter());
    PageTest::setLanguage(QStringLiteral("zh_CN"));
    QCoreApplication::setApplicationVersion(QStringLiteral(FOLIVRA_VERSION));
    RunTest::useStandInSlimmingWorker(sandbox, workerPath, workerLog);
}

void MisbehavingWorkerTest::init()
{
    QVERIFY(RunTest::installProgram(QStringLiteral(FAKE_REPORT_WORKER), workerPath));
    QFile::remove(workerLog);
    qunsetenv("FOLIVRA_FAKE_WORKER_SCRIPT");
    documents = std::make_unique<QTemporaryDir>();
    QVERIFY(documents->isValid());
}

void MisbehavingWorkerTest::cleanup()
{
    documents.reset();
}

QStringList MisbehavingWorkerTest::makeDocuments(int count)
{
    return RunTest::makeDocuments(documents->path(), count);
}

void MisbehavingWorkerTest::setScript(const QString &script)
{
    QVERIFY(RunTest::setWorkerScript(documents->path(), script));
}

void MisbehavingWorkerTest::misbehaviour_data()
{
    QTest::addColumn<QString>("firstBatchScript"); // the second batch is well behaved
    QTest::addColumn<QStringList>("statuses");
    QTest::addColumn<QStringList>("abnormalEnds");  // these lines, in this order, and no other
    QTest::addColumn<QStringList>("logPatterns");   // a log line matches each, in this order
    QTest::addColumn<QString>("summary");

    const QStringList allDone(25, QStringLiteral("已完成"));
    const QStringList firstFailed = QStringList(20, QStringLiteral("失败"))
        << QStringList(5, QStringLiteral("已完成"));
    const QString batchDone = QRegularExpression::escape(
        QStringLiteral("本批完成：成功 20，失败 0，节省 %1。").arg(sizeText(20)));
    const QString secondDone = QRegularExpression::escape(
        QStringLiteral("本批完成：成功 5，失败 0，节省 %1。").arg(sizeText(5)));

    QTest::newRow("flood of 200000 lines, then DONE")
        << QStringLiteral("flood 200000\nprogress-all\ndone-all 1\nexit 0") << allDone
        << QStringList()
        << QStringList{QStringLiteral("^flood line 0$"), QStringLiteral("^flood line 199998$"),
                       batchDone, secondDone}
        << summaryLine(25, 0, 25);

    // Killed with the last of its flood still in the pipe: read before the batch is booked.
    QTest::newRow("flood of 20000 lines, then killed")
        << QStringLiteral("flood 20000\ncrash") << firstFailed << QStringList{crashLine(20)}
        << QStringList{QStringLiteral("^flood line 19998$"), secondDone}
        << summaryLine(5, 20, 5);

    // Invalid sequences become replacement characters; a NUL byte stays in its line; a record
    // whose kind is damaged is not read; a DONE with a damaged string value is read, one that
    // is no longer JSON counts nothing.
    const QStringList invalid{
        bytesCommand(QByteArray("LOG\tlone \x80\xbf continuation\n")),
        bytesCommand(QByteArray("LOG\ttruncated \xe4\xb8 three-byte\n")),
        bytesCommand(QByteArray("LOG\ttruncated at the end \xf0\x9f\x98\n")),
        bytesCommand(QByteArray("LOG\toverlong \xc0\xaf \xe0\x80\xaf \xf8\x88\x80\x80\x80 end\n")),
        bytesCommand(QByteArray("LOG\tsurrogate \xed\xa0\x80 end\n")),
        bytesCommand(QByteArray("LOG\tnul", 7) + QByteArray(1, '\0') + QByteArray("inside\n")),
        bytesCommand(QByteArray("PROGRESS\t1", 10) + QByteArray(1, '\0')
                     + QByteArray("00\t2000\tprogress \xff text\n")),
        bytesCommand(QByteArray("PROGRESS\t\xc3\x28\t2000\tbad number\n")),
        bytesCommand(QByteArray("\xff\xfe\xfd\n")),
        bytesCommand(QByteArray("LO\x80G\tdamaged kind\n")),
        bytesCommand(QByteArray("DONE\t{\"exported\":20,\"skipped\":0,\"failed\":0,\"bytesSaved\":20,"
                                "\"modifications\":0,\"note\":\"\xff\x80\"}\n")),
        QStringLiteral("exit 0"),
    };
    QTest::newRow("invalid UTF-8 and NUL bytes")
        << invalid.join(QLatin1Char('\n')) << allDone << QStringList()
        << QStringList{QStringLiteral("^lone \uFFFD+ continuation$"),
                       QStringLiteral("^truncated \uFFFD+ three-byte$"),
                       QStringLiteral("^truncated at the end \uFFFD+$"),
                       QStringLiteral("^overlong \uFFFD+ \uFFFD+ \uFFFD+ end$"),
                       QStringLiteral("^surrogate \uFFFD+ end$"),
                       QStringLiteral("^nul\\x{0}inside$"), batchDone, secondDone}
        << summaryLine(25, 0, 25);

    QTest::newRow("DONE that NUL bytes make unreadable")
        << bytesCommand(QByteArray("DONE\t{\"exported\":20,\"skipped\":0,\"failed\":0,\"bytesSaved\":20")
                        + QByteArray(1, '\0') + QByteArray("}\n"))
               + QStringLiteral("\nexit 0")
        << allDone << QStringList()
        << QStringList{QRegularExpression::escape(
                           QStringLiteral("本批完成：成功 0，失败 0，节省 %1。").arg(sizeText(0))),
                       secondDone}
        << summaryLine(5, 0, 5);

    QTest::newRow("64 MiB without line feed, then exit 0")
        << QStringLiteral("out PROGRESS\t100\t2000\tfirst\nlongline 64\nexit 0") << firstFailed
        << QStringList{abnormalLine(20, 0)} << QStringList{secondDone} << summaryLine(5, 20, 5);

    QTest::newRow("64 MiB line of no known kind, line feed, DONE")
        << QStringLiteral("longline 64\nout\nprogress-all\ndone-all 1\nexit 0") << allDone
        << QStringList() << QStringList{batchDone, secondDone} << summaryLine(25, 0, 25);

    QTest::newRow("LOG line of 8 MiB, then DONE")
        << QStringLiteral("longline 8 LOG\t\nout\nprogress-all\ndone-all 1\nexit 0") << allDone
        << QStringList() << QStringList{QStringLiteral("^x{3000,4000}\u2026$"), batchDone, secondDone}
        << summaryLine(25, 0, 25);

    QTest::newRow("exit 0 without DONE")
        << QStringLiteral("progress-all\nout LOG\tworking\nexit 0") << firstFailed
        << QStringList{abnormalLine(20, 0)} << QStringList{QStringLiteral("^working$"), secondDone}
        << summaryLine(5, 20, 5);

    QTest::newRow("exit 4 without DONE")
        << QStringLiteral("progress-all\nout LOG\tworking\nexit 4") << firstFailed
        << QStringList{abnormalLine(20, 4)} << QStringList{QStringLiteral("^working$"), secondDone}
        << summaryLine(5, 20, 5);

    // The documents the worker gave a result before it died count as it said (and what it saved
    // on them); only the rest of the batch is failed for the crash, and the log says how many.
    QTest::newRow("killed after two documents' results")
        << QStringLiteral("out LOG\t已完成：doc0.psd；清理元数据 2 项；嵌入对象 0 个；节省 100 字节\n"
                          "out ITEM\tok\t{file0}\n"
                          "out LOG\t处理失败：doc1.psd（format: 文档为只读，未作改动）\n"
                          "out ITEM\tfailed\t{file1}\n"
                          "crash")
        << (QStringList{QStringLiteral("已完成")} << QStringList(19, QStringLiteral("失败"))
                                                << QStringList(5, QStringLiteral("已完成")))
        << QStringList{crashLine(18)} << QStringList{secondDone} << summaryLine(6, 19, 105);

    QTest::newRow("killed in the middle of the batch")
        << QStringLiteral("out PROGRESS\t100\t2000\t完成：doc0.psd\nout LOG\thalf way\nsleep 200\ncrash")
        << firstFailed << QStringList{crashLine(20)}
        << QStringList{QStringLiteral("^half way$"), secondDone} << summaryLine(5, 20, 5);

    // abort() is a crash on POSIX (SIGABRT); on Windows it is an ordinary exit with code 3.
#ifdef Q_OS_WIN
    const QString abortLine = abnormalLine(20, 3);
#else
    const QString abortLine = crashLine(20);
#endif
    QTest::newRow("abort in the middle of the batch")
        << QStringLiteral("out PROGRESS\t100\t2000\t完成：doc0.psd\nout LOG\thalf way\nsleep 200\nabort")
        << firstFailed << QStringList{abortLine}
        << QStringList{QStringLiteral("^half way$"), secondDone} << summaryLine(5, 20, 5);
}

void MisbehavingWorkerTest::misbehaviour()
{
    QFETCH(QString, firstBatchScript);
    QFETCH(QStringList, statuses);
    QFETCH(QStringList, abnormalEnds);
    QFETCH(QStringList, logPatterns);
    QFETCH(QString, summary);

    setScript(firstBatchScript + QStringLiteral("\n---\n") + wellBehaved);
    IntegratedToolPage page(IntegratedTools::PsdSlim, nullptr, true);
    page.resize(900, 700);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    page.addPaths(makeDocuments(25), false);

    const bool peakReset = resetPeakResidentSize();
    const qint64 residentBefore = statusKiB("VmRSS");
    QElapsedTimer duration;
    duration.start();
    EventLoopWatch watch;
    page.startButton->click();
    QVERIFY(!page.startButton->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(page.startButton->isEnabled(), 240000);
    const qint64 worstGap = watch.worstGap();
    const qint64 runTime = duration.elapsed();
    const qint64 peak = statusKiB("VmHWM");
    const qint64 residentAfter = statusKiB("VmRSS");

    const QStringList log = RunTest::logLines(page);
    qInfo().noquote() << QStringLiteral(
                             "figures: worst event-loop gap %1 ms; run %2 ms; resident before %3 "
                             "KiB, peak %4 KiB%5, after %6 KiB; log %7 lines, %8 characters")
                             .arg(worstGap)
                             .arg(runTime)
                             .arg(residentBefore)
                             .arg(peak)
                             .arg(peakReset ? QString() : QStringLiteral(" (since start)"))
                             .arg(residentAfter)
                             .arg(page.logView->document()->blockCount())
                             .arg(page.logView->document()->characterCount());

    // A hang, not a speed goal: the event loop has to keep turning while the worker misbehaves.
    QVERIFY2(worstGap < 10000, qPrintable(QStringLiteral("event loop stalled %1 ms").arg(worstGap)));

    // Two batches, each started once, each booked once.
    const QList<QJsonObject> starts = RunTest::workerStarts(workerLog);
    QCOMPARE(starts.size(), 2);
    QCOMPARE(RunTest::jobFiles(starts.at(0)).size(), 20);
    QCOMPARE(RunTest::jobFiles(starts.at(1)).size(), 5);
    for (const QJsonObject &start : starts) {
        const QStringList args = start.value(QStringLiteral("args")).toVariant().toStringList();
        QVERIFY(!QFile::exists(args.value(1)));
    }
    QCOMPARE(log.count(firstBatch), 1);
    QCOMPARE(log.count(secondBatch), 1);
    QVERIFY(log.indexOf(firstBatch) < log.indexOf(secondBatch));
    QStringList abnormal;
    for (const QString &line : log) {
        if (line.startsWith(abnormalEnd))
            abnormal << line;
    }
    QCOMPARE(abnormal, abnormalEnds);

    qsizetype from = 0;
    for (const QString &pattern : std::as_const(logPatterns)) {
        const QRegularExpression expression(pattern);
        QVERIFY2(expression.isValid(), qPrintable(pattern));
        const qsizetype at = log.indexOf(expression, from);
        QVERIFY2(at >= 0, qPrintable(QStringLiteral("no line matches, in order: %1").arg(pattern)));
        from = at + 1;
    }

    QCOMPARE(RunTest::rowStatuses(page), statuses);
    QCOMPARE(log.constLast(), summary);
    const auto summaries = std::count_if(log.cbegin(), log.cend(), [](const QString &line) {
        return line.startsWith(QStringLiteral("瘦身任务结束："));
    });
    QCOMPARE(int(summaries), 1);
    QVERIFY(!page.tickTimer->isActive());

    // Nothing an ended worker still had on its way changes the booked run.
    QTest::qWait(200);
    QCOMPARE(page.logView->document()->blockCount(), int(log.size()));
    QCOMPARE(RunTest::rowStatuses(page), statuses);
    QCOMPARE(RunTest::workerStarts(workerLog).size(), 2);
}

// A flood that arrives in one notification (as the Windows pipe reader hands it over) is handled a
// slice per turn of the event loop, and the worker's end is booked after the last slice.
void MisbehavingWorkerTest::floodIsHandledInSlices()
{
    setScript(QStringLiteral("flood 200000\nprogress-all\ndone-all 1\nexit 0"));
    IntegratedToolPage page(IntegratedTools::PsdSlim, nullptr, true);
    page.addPaths(makeDocuments(2), false);
    page.startButton->click();

    // The whole output waits in the process object, unread, when the page first hears of it.
    QProcess *process = RunTest::endWorkerUnheard(page, 60000);
    QVERIFY(process);
    QVERIFY(process->bytesAvailable() > 1000000);

    const int linesBefore = page.logView->document()->blockCount();
    // A private signal of QProcess: emitted through the meta-object, as QProcess itself does.
    QVERIFY(QMetaObject::invokeMethod(process, "readyReadStandardOutput", Qt::DirectConnection));
    const int handledAtOnce = page.logView->document()->blockCount() - linesBefore;
    // Half of the flood's 200000 lines are LOG lines.
    QVERIFY2(handledAtOnce > 0 && handledAtOnce < 50000,
             qPrintable(QStringLiteral("%1 lines in one turn").arg(handledAtOnce)));

    // The end as reported waits for the rest of the output.
    emit process->finished(0, QProcess::NormalExit);
    QVERIFY(!page.startButton->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(page.startButton->isEnabled(), 60000);
    const QStringList log = RunTest::logLines(page);
    const qsizetype lastFlood = log.indexOf(QStringLiteral("flood line 199998"));
    const qsizetype batchDone =
        log.indexOf(QStringLiteral("本批完成：成功 2，失败 0，节省 %1。").arg(sizeText(2)));
    QVERIFY(lastFlood >= 0);
    QVERIFY(batchDone > lastFlood);
    QCOMPARE(log.constLast(), summaryLine(2, 0, 2));
    for (const QString &line : log)
        QVERIFY2(!line.startsWith(abnormalEnd), qPrintable(line));
}

// A worker that cannot be started for want of pipes: each batch is booked as failed at once and
// the run goes on to its summary.
void MisbehavingWorkerTest::startFailsForWantOfPipes()
{
#ifndef Q_OS_UNIX
    QSKIP("descriptor limits are a POSIX matter");
#else
    setScript(wellBehaved);
    IntegratedToolPage page(IntegratedTools::PsdSlim, nullptr, true);
    page.addPaths(makeDocuments(25), false);

    // Lower the descriptor limit and fill it up, leaving three free: enough for the job file,
    // not for the worker's three pipes.
    rlimit original{};
    QCOMPARE(getrlimit(RLIMIT_NOFILE, &original), 0);
    rlimit lowered = original;
    lowered.rlim_cur = std::min<rlim_t>(original.rlim_cur, 1024);
    QCOMPARE(setrlimit(RLIMIT_NOFILE, &lowered), 0);
    QList<int> filling;
    const auto release = qScopeGuard([&] {
        for (int fd : std::as_const(filling))
            ::close(fd);
        setrlimit(RLIMIT_NOFILE, &original);
    });
    for (int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC); fd >= 0;
         fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) {
        filling << fd;
    }
    QVERIFY(filling.size() > 3);
    for (int i = 0; i < 3; ++i)
        ::close(filling.takeLast());

    page.startButton->click();
    QTRY_VERIFY_WITH_TIMEOUT(page.startButton->isEnabled(), 30000);
    const QStringList log = RunTest::logLines(page);
    QCOMPARE(log.constLast(), summaryLine(0, 25, 0));
    QStringList abnormal;
    for (const QString &line : log) {
        if (line.startsWith(abnormalEnd))
            abnormal << line;
    }
    QCOMPARE(abnormal, (QStringList{failedStartLine(20), failedStartLine(5)}));
    QCOMPARE(RunTest::rowStatuses(page), QStringList(25, QStringLiteral("失败")));
    QCOMPARE(log.count(secondBatch), 1);
    QVERIFY(RunTest::workerStarts(workerLog).isEmpty());
#endif
}

// Newer Qt versions report a start that fails for want of pipes or of the working directory while
// the process is still "Starting", and send no "finished" after it. Played here on a worker that
// has not been seen to start yet: the batch is booked at once and the run goes on.
void MisbehavingWorkerTest::failedStartReportedWhileStarting()
{
    // One script for both batches: the first worker may be gone before it has logged its start,
    // which would give the second one the first section.
    const QString release = documents->filePath(QStringLiteral("release"));
    setScript(QStringLiteral("waitfile %1\n").arg(release) + wellBehaved);
    IntegratedToolPage page(IntegratedTools::PsdSlim, nullptr, true);
    const auto releaseWorker = qScopeGuard([release] { QFile(release).open(QIODevice::WriteOnly); });
    page.addPaths(makeDocuments(25), false);
    page.startButton->click();

    auto *process = page.findChild<QProcess *>(QString(), Qt::FindDirectChildrenOnly);
    QVERIFY(process);
    if (process->state() != QProcess::Starting)
        QSKIP("on this platform a start is over when start() returns");
    emit process->errorOccurred(QProcess::FailedToStart);
    QCOMPARE(RunTest::logLines(page).constLast(), failedStartLine(20));
    QVERIFY(QFile(release).open(QIODevice::WriteOnly));

    QTRY_VERIFY_WITH_TIMEOUT(page.startButton->isEnabled(), 20000);
    const QStringList log = RunTest::logLines(page);
    QCOMPARE(log.constLast(), summaryLine(5, 20, 5));
    QCOMPARE(log.count(secondBatch), 1);
    QCOMPARE(RunTest::rowStatuses(page), QStringList(20, QStringLiteral("失败"))
                                             << QStringList(5, QStringLiteral("已完成")));
    QTest::qWait(200);
    QCOMPARE(RunTest::logLines(page), log);
}

// Three batches at once, the second killed half way through while the other two still work:
// its slot takes the next batch at once, the others finish as if nothing happened, and the run
// counts each document once, as its own batch reported it.
void MisbehavingWorkerTest::crashAmongParallelBatches()
{
    qputenv("FOLIVRA_SLIMMING_PROCESSES", "3");
    const auto restore = qScopeGuard([] { qputenv("FOLIVRA_SLIMMING_PROCESSES", "1"); });
    const QString release = documents->filePath(QStringLiteral("release"));
    // 75 documents on three workers: a round of three batches of 20, then three of 5. The batch
    // of doc20 to doc39 crashes; every other one reports its first document and waits.
    setScript(QStringLiteral(
                  "for doc20.psd\n"
                  "out LOG\t已完成：doc20.psd；清理元数据 2 项；嵌入对象 0 个；节省 100 字节\n"
                  "out ITEM\tok\t{file0}\n"
                  "out LOG\t已完成：doc21.psd；清理元数据 2 项；嵌入对象 0 个；节省 100 字节\n"
                  "out PROGRESS\t200\t2000\t完成：doc21.psd\n"
                  "out ITEM\tok\t{file1}\n"
                  "out LOG\t处理失败：doc22.psd（format: 文档为只读，未作改动）\n"
                  "out ITEM\tfailed\t{file2}\n"
                  "out PROGRESS\t250\t2000\t读取：doc23.psd\n"
                  "crash\n"
                  "---\n"
                  "out PROGRESS\t100\t{n}00\t完成：first\n"
                  "waitfile %1\n"
                  "progress-all\n"
                  "done-all 1\n"
                  "exit 0")
                  .arg(release));
    const QStringList paths = makeDocuments(75);
    IntegratedToolPage page(IntegratedTools::PsdSlim, nullptr, true);
    page.addPaths(paths, false);
    const auto releaseWorkers = qScopeGuard([release] { QFile(release).open(QIODevice::WriteOnly); });
    page.startButton->click();

    // The crash is booked while the first and third batch still run, and its slot starts the
    // fourth batch.
    QTRY_VERIFY_WITH_TIMEOUT(RunTest::logLines(page).contains(crashLine(17)), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(RunTest::workerStarts(workerLog).size(), 4, 30000);
    QStringList log = RunTest::logLines(page);
    QVERIFY(log.contains(QStringLiteral("开始瘦身批次：第 61-65 项，共 75 项。")));
    for (const QString &line : std::as_const(log)) {
        QVERIFY2(!line.startsWith(QStringLiteral("本批完成")), qPrintable(line));
        QVERIFY2(!line.startsWith(QStringLiteral("瘦身任务结束")), qPrintable(line));
    }
    const QString waiting = QStringLiteral("等待处理");
    const QString done = QStringLiteral("已完成");
    const QString failed = QStringLiteral("失败");
    QCOMPARE(RunTest::rowStatuses(page),
             QStringList(20, waiting) << done << done << QStringList(18, failed)
                                      << QStringList(35, waiting));
    QVERIFY(!page.startButton->isEnabled());
    QVERIFY(page.progressBar->value() < page.progressBar->maximum());

    QFile(release).open(QIODevice::WriteOnly);
    QTRY_VERIFY_WITH_TIMEOUT(page.startButton->isEnabled(), 60000);

    const QList<QJsonObject> starts = RunTest::workerStarts(workerLog);
    QCOMPARE(starts.size(), 6);
    for (const QJsonObject &start : starts)
        QVERIFY(!QFile::exists(start.value(QStringLiteral("args")).toVariant().toStringList().value(1)));
    QCOMPARE(RunTest::rowStatuses(page),
             QStringList(20, done) << done << done << QStringList(18, failed)
                                   << QStringList(35, done));
    QCOMPARE(page.fileList->topLevelItem(22)->toolTip(3),
             QStringLiteral("处理失败：doc22.psd（format: 文档为只读，未作改动）"));
    QVERIFY(page.fileList->topLevelItem(23)->toolTip(3).isEmpty());

    log = RunTest::logLines(page);
    QStringList abnormal;
    QStringList batchEnds;
    for (const QString &line : std::as_const(log)) {
        if (line.startsWith(abnormalEnd))
            abnormal << line;
        if (line.startsWith(QStringLiteral("本批完成")))
            batchEnds << line;
    }
    QCOMPARE(abnormal, QStringList{crashLine(17)});
    batchEnds.sort();
    QCOMPARE(batchEnds,
             (QStringList{QStringLiteral("本批完成：成功 20，失败 0，节省 %1。").arg(sizeText(20)),
                          QStringLiteral("本批完成：成功 20，失败 0，节省 %1。").arg(sizeText(20))}
              << QStringList(3, QStringLiteral("本批完成：成功 5，失败 0，节省 %1。").arg(sizeText(5)))));
    // Both slimmed documents of the crashed batch count with what they saved, the failed one and
    // the 17 it never reached as failures, and every other batch as it said.
    QCOMPARE(log.constLast(), summaryLine(57, 18, 55 + 200));
    QCOMPARE(log.count(log.constLast()), 1);
    QCOMPARE(page.statusLabel->text(), QStringLiteral("处理完成，18 项失败"));
    QCOMPARE(page.progressBar->maximum(), 7500);
    QCOMPARE(page.progressBar->value(), 7500);
    QVERIFY(!page.tickTimer->isActive());
}

QTEST_MAIN(MisbehavingWorkerTest)
#include "tst_misbehavingworker.moc"
