// Report handling of the slimming page against a scripted stand-in worker: records, standard
// error, abnormal ends booked exactly once, progress mapped onto the run, the time estimates, and
// closing the page while a batch runs.

#include "FolivraVersion.h"
#include "IntegratedToolPage.h"
#include "Localisation.h"
#include "PageTestSupport.h"
#include "RunTestSupport.h"
#include "ToolDropTree.h"
#include "WorkerMessageText.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QPlainTextEdit>
#include <QtTest>

#include <memory>

namespace {

QString sizeText(qint64 bytes)
{
    return sizeLocale().formattedDataSize(bytes, 2, QLocale::DataSizeIecFormat);
}

const QString abnormalEnd = QStringLiteral("瘦身后台异常结束");

} // namespace

class SlimmingReportsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void reportHandling_data();
    void reportHandling();
    void doneStillUnreadAtTheErrorNotification();
    void namesDifferingInLetterCaseAreTwoDocuments();
    void progressOfALaterBatch();
    void burstOfRecordsIsDrawnTogether();
    void outputInManyWritesIsHandledTogether();
    void remainingTime_data();
    void remainingTime();
    void elapsedTicker();
    void closingDuringABatch_data();
    void closingDuringABatch();
    void eachDocumentsOwnResult_data();
    void eachDocumentsOwnResult();
    void largeDocumentKeepsItsShare();
    void progressTextInThePagesLanguage();

private:
    QStringList makeDocuments(int count);
    void setScript(const QString &script);
    QString marker(const QString &name) const { return documents->filePath(name); }
    void waitForSummary(const IntegratedToolPage &page);

    TestSupport::Sandbox sandbox;
    QString workerLog;
    QString workerPath;
    std::unique_ptr<QTemporaryDir> documents;
};

void SlimmingReportsTest::initTestCase()
{
    // These cases script the stand-in's starts in order and count its starts: one batch at a
    // time, as the machine with a single core runs them (several at once start in any order).
    qputenv("FOLIVRA_SLIMMING_PROCESSES", "1");
    QVERIFY(sandbox.enter());
    PageTest::setLanguage(QStringLiteral("zh_CN"));
    QCoreApplication::setApplicationVersion(QStringLiteral(FOLIVRA_VERSION));
    RunTest::useStandInSlimmingWorker(sandbox, workerPath, workerLog);
}

void SlimmingReportsTest::init()
{
    PageTest::setLanguage(QStringLiteral("zh_CN"));
    QVERIFY(RunTest::installProgram(QStringLiteral(FAKE_REPORT_WORKER), workerPath));
    QFile::remove(workerLog);
    qunsetenv("FOLIVRA_FAKE_WORKER_SCRIPT");
    documents = std::make_unique<QTemporaryDir>();
    QVERIFY(documents->isValid());
}

void SlimmingReportsTest::cleanup()
{
    documents.reset();
}

QStringList SlimmingReportsTest::makeDocuments(int count)
{
    return RunTest::makeDocuments(documents->path(), count);
}

void SlimmingReportsTest::setScript(const QString &script)
{
    QVERIFY(RunTest::setWorkerScript(documents->path(), script));
}

void SlimmingReportsTest::waitForSummary(const IntegratedToolPage &page)
{
    QTRY_VERIFY_WITH_TIMEOUT(
        RunTest::logLines(page).constLast().startsWith(QStringLiteral("瘦身任务结束：")), 30000);
}

void SlimmingReportsTest::reportHandling_data()
{
    QTest::addColumn<int>("documentCount");
    QTest::addColumn<QString>("script");
    QTest::addColumn<bool>("startable");
    QTest::addColumn<QStringList>("statuses");
    QTest::addColumn<QStringList>("lines");  // present, in this order
    QTest::addColumn<QStringList>("absent"); // no line contains these
    QTest::addColumn<int>("abnormalEnds");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QString>("status");

    const QString done = QStringLiteral("已完成");
    const QString failed = QStringLiteral("失败");
    const QString seeLog = QStringLiteral("已结束，详见日志");

    QTest::newRow("DONE that is not JSON")
        << 2 << QStringLiteral("out DONE\tnot json\nexit 0") << true << QStringList{done, done}
        << QStringList{QStringLiteral("本批完成：成功 0，失败 0，节省 %1。").arg(sizeText(0))}
        << QStringList{abnormalEnd} << 0
        << QStringLiteral("瘦身任务结束：完成 0 项，失败 0 项，累计节省 %1。").arg(sizeText(0))
        << QStringLiteral("处理完成");

    // ITEM results stay; the DONE result marks only the rows still pending. Backslash
    // separators name the same row.
    QTest::newRow("ITEM ahead of DONE")
        << 3
        << QStringLiteral("out ITEM\tok\t{bfile0}\n"
                          "out ITEM\tskipped\t{file1}\n"
                          "out DONE\t{\"exported\":1,\"skipped\":0,\"failed\":2,\"bytesSaved\":-5}\n"
                          "exit 4")
        << true << QStringList{done, failed, seeLog}
        << QStringList{QStringLiteral("本批完成：成功 1，失败 2，节省 %1。").arg(sizeText(-5))}
        << QStringList{abnormalEnd} << 0
        << QStringLiteral("瘦身任务结束：完成 1 项，失败 2 项，累计节省 %1。").arg(sizeText(-5))
        << QStringLiteral("处理完成，2 项失败");

    // A document with nothing to remove is left untouched and counted apart, in the row, the
    // batch's line and the run's summary; also from its ITEM alone when the worker then ends
    // without DONE.
    const QString untouched = QStringLiteral("无需清理");
    QTest::newRow("nothing to remove, counted apart")
        << 3
        << QStringLiteral("out LOG\t无需清理：doc1.psd；没有可清理的元数据，文件未改动\n"
                          "out ITEM\tunchanged\t{file1}\n"
                          "out ITEM\tok\t{file0}\n"
                          "out DONE\t{\"exported\":2,\"skipped\":0,\"failed\":0,\"bytesSaved\":9,"
                          "\"modifications\":4,\"unchanged\":1}\n"
                          "exit 0")
        << true << QStringList{done, untouched, done}
        << QStringList{QStringLiteral("无需清理：doc1.psd；没有可清理的元数据，文件未改动"),
                       QStringLiteral("本批完成：成功 2，无需清理 1，失败 0，节省 %1。").arg(sizeText(9))}
        << QStringList{abnormalEnd} << 0
        << QStringLiteral("瘦身任务结束：完成 2 项，无需清理 1 项（未改动），失败 0 项，累计节省 %1。")
               .arg(sizeText(9))
        << QStringLiteral("处理完成");
    QTest::newRow("nothing to remove, then a crash")
        << 2 << QStringLiteral("out ITEM\tunchanged\t{file0}\ncrash") << true
        << QStringList{untouched, failed}
        << QStringList{QStringLiteral("瘦身后台异常结束：后台组件意外终止，当前批次 1 项未完成。")}
        << QStringList() << 1
        << QStringLiteral("瘦身任务结束：完成 0 项，无需清理 1 项（未改动），失败 1 项，累计节省 %1。")
               .arg(sizeText(0))
        << QStringLiteral("处理完成，1 项失败");

    // Everything of the crashed batch counts as failed, also the document it had finished; the
    // run goes on with the next batch.
    QTest::newRow("crash in the middle of a batch")
        << 21
        << QStringLiteral("out PROGRESS\t100\t2000\t完成：doc0.psd\n"
                          "out LOG\t已完成：doc0.psd；清理元数据 2 项\n"
                          "crash\n"
                          "---\n"
                          "progress-all\ndone-all 3\nexit 0")
        << true << (QStringList(20, failed) << done)
        << QStringList{QStringLiteral("已完成：doc0.psd；清理元数据 2 项"),
                       QStringLiteral("瘦身后台异常结束：后台组件意外终止，当前批次 20 项未完成。"),
                       QStringLiteral("本批完成：成功 1，失败 0，节省 %1。").arg(sizeText(3))}
        << QStringList() << 1
        << QStringLiteral("瘦身任务结束：完成 1 项，失败 20 项，累计节省 %1。").arg(sizeText(3))
        << QStringLiteral("处理完成，20 项失败");

    QTest::newRow("crash after DONE")
        << 2 << QStringLiteral("progress-all\ndone-all 7\ncrash") << true
        << QStringList{done, done}
        << QStringList{QStringLiteral("本批完成：成功 2，失败 0，节省 %1。").arg(sizeText(14))}
        << QStringList{abnormalEnd} << 0
        << QStringLiteral("瘦身任务结束：完成 2 项，失败 0 项，累计节省 %1。").arg(sizeText(14))
        << QStringLiteral("处理完成");

    QTest::newRow("end without DONE")
        << 2 << QStringLiteral("out ERROR\t没有可处理的 PSD/PSB 文件\nexit 2") << true
        << QStringList{failed, failed}
        << QStringList{QStringLiteral("导出错误：没有可处理的 PSD/PSB 文件"),
                       QStringLiteral("瘦身后台异常结束，当前批次 2 项未完成，退出码：2。")}
        << QStringList() << 1
        << QStringLiteral("瘦身任务结束：完成 0 项，失败 2 项，累计节省 %1。").arg(sizeText(0))
        << QStringLiteral("处理完成，2 项失败");

    QTest::newRow("worker cannot be started")
        << 21 << QString() << false << QStringList(21, failed)
        << QStringList{QStringLiteral("瘦身后台异常结束：后台组件无法启动，当前批次 20 项未处理。"),
                       QStringLiteral("瘦身后台异常结束：后台组件无法启动，当前批次 1 项未处理。")}
        << QStringList() << 2
        << QStringLiteral("瘦身任务结束：完成 0 项，失败 21 项，累计节省 %1。").arg(sizeText(0))
        << QStringLiteral("处理完成，21 项失败");

    // Worker text is shown as plain text, never as markup; fields are joined with two spaces;
    // a kind in lower case and a last line without line feed are not handled.
    QTest::newRow("log text, standard error, ignored lines")
        << 1
        << QStringLiteral("err diagnostic <b>one</b> & two\n"
                          "sleep 100\n"
                          "out LOG\t<b>bold</b> & <i>x</i>\tsecond field\n"
                          "out LOG\n"
                          "out log\tlower case\n"
                          "out PROGRESS\t7\tabc\tx\n"
                          "progress-all\ndone-all 0\n"
                          "raw LOG\tno line feed")
        << true << QStringList{done}
        << QStringList{QStringLiteral("后台详情：diagnostic <b>one</b> & two"),
                       QStringLiteral("<b>bold</b> & <i>x</i>  second field"),
                       QString()}
        << QStringList{QStringLiteral("lower case"), QStringLiteral("no line feed"), abnormalEnd}
        << 0
        << QStringLiteral("瘦身任务结束：完成 1 项，失败 0 项，累计节省 %1。").arg(sizeText(0))
        << QStringLiteral("处理完成");
}

void SlimmingReportsTest::reportHandling()
{
    QFETCH(int, documentCount);
    QFETCH(QString, script);
    QFETCH(bool, startable);
    QFETCH(QStringList, statuses);
    QFETCH(QStringList, lines);
    QFETCH(QStringList, absent);
    QFETCH(int, abnormalEnds);
    QFETCH(QString, summary);
    QFETCH(QString, status);

    if (startable) {
        setScript(script);
    } else {
        // Present and non-empty, so the page finds it, but not a program that can be run.
        QFile::remove(workerPath);
        QFile worker(workerPath);
        QVERIFY(worker.open(QIODevice::WriteOnly));
        worker.write("not a program\n");
        worker.close();
        QVERIFY(QFile::setPermissions(workerPath, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    }

    IntegratedToolPage page(IntegratedTools::PsdSlim, nullptr, true);
    page.addPaths(makeDocuments(documentCount), false);
    page.startButton->click();
    waitForSummary(page);

    QCOMPARE(RunTest::rowStatuses(page), statuses);
    const QStringList log = RunTest::logLines(page);
    qsizetype from = 0;
    for (const QString &line : std::as_const(lines)) {
        const qsizetype at = log.indexOf(line, from);
        QVERIFY2(at >= 0, qPrintable(QStringLiteral("missing or out of order: \"%1\"\nlog:\n%2")
                                         .arg(line, log.join(QLatin1Char('\n')))));
        from = at + 1;
    }
    for (const QString &text : std::as_const(absent)) {
        for (const QString &line : log)
            QVERIFY2(!line.contains(text), qPrintable(line));
    }
    const auto abnormal = std::count_if(log.cbegin(), log.cend(), [](const QString &line) {
        return line.startsWith(abnormalEnd);
    });
    QCOMPARE(int(abnormal), abnormalEnds);
    QCOMPARE(log.constLast(), summary);
    QCOMPARE(page.statusLabel->text(), status);
    QCOMPARE(page.progressBar->maximum(), documentCount * 100);
    QCOMPARE(page.progressBar->value(), documentCount * 100);
    QCOMPARE(page.remainingLabel->text(), QStringLiteral("剩余时间：00:00:00"));
    QVERIFY(page.startButton->isEnabled());
    QVERIFY(!page.tickTimer->isActive());
    QTest::qWait(50); // a late notification of an ended worker must change nothing
    QCOMPARE(RunTest::logLines(page), log);

    // Every job file went with its worker.
    for (const QJsonObject &start : RunTest::workerStarts(workerLog)) {
        const QStringList args = start.value(QStringLiteral("args")).toVariant().toStringList();
        QVERIFY(!QFile::exists(args.value(1)));
    }
}

void SlimmingReportsTest::doneStillUnreadAtTheErrorNotification()
{
    setScript(QStringLiteral("progress-all\ndone-all 5\nexit 0"));
    IntegratedToolPage page(IntegratedTools::PsdSlim, nullptr, true);
    page.addPaths(makeDocuments(2), false);
    page.startButton->click();

    // Let the worker write everything and end while the page hears nothing of it, so that its
    // DONE is still unread when the error notification arrives.
    QProcess *process = RunTest::endWorkerUnheard(page, 10000);
    QVERIFY(process);

    emit process->errorOccurred(QProcess::Crashed);
    QVERIFY(RunTest::logLines(page).contains(
        QStringLiteral("本批完成：成功 2，失败 0，节省 %1。").arg(sizeText(10))));
    emit process->finished(0, QProcess::NormalExit);
    waitForSummary(page);

    const QStringList log = RunTest::logLines(page);
    for (const QString &line : log)
        QVERIFY2(!line.startsWith(abnormalEnd), qPrintable(line));
    QCOMPARE(RunTest::rowStatuses(page), (QStringList{QStringLiteral("已完成"), QStringLiteral("已完成")}));
    QCOMPARE(log.constLast(),
             QStringLiteral("瘦身任务结束：完成 2 项，失败 0 项，累计节省 %1。").arg(sizeText(10)));
}

// On a file system that tells letter cases apart, Poster.psd and poster.psd are two documents:
// both are listed and sent to the worker, and each row takes only its own results.
void SlimmingReportsTest::namesDifferingInLetterCaseAreTwoDocuments()
{
#if defined(Q_OS_WIN) || defined(Q_OS_DARWIN)
    QSKIP("the file systems of this platform take both names for one file");
#else
    const QStringList paths{RunTest::makeFile(documents->path(), QStringLiteral("Poster.psd"), 64),
                            RunTest::makeFile(documents->path(), QStringLiteral("poster.psd"), 64)};
    setScript(QStringLiteral("out ITEM\tfailed\t{file1}\n"
                             "out DONE\t{\"exported\":1,\"skipped\":0,\"failed\":1,\"bytesSaved\":0}\n"
                             "exit 4"));
    IntegratedToolPage page(IntegratedTools::PsdSlim, nullptr, true);
    page.addPaths(paths, false);
    page.addPaths({documents->path()}, true); // both are listed already
    QCOMPARE(page.selectedPaths, paths);
    QCOMPARE(page.fileList->topLevelItemCount(), 2);
    page.startButton->click();
    waitForSummary(page);

    const QList<QJsonObject> starts = RunTest::workerStarts(workerLog);
    QCOMPARE(starts.size(), 1);
    QCOMPARE(RunTest::jobFiles(starts.first()), paths);
    // poster.psd keeps its ITEM result; Poster.psd takes the batch's result, untouched by the
    // failure of its namesake.
    QCOMPARE(RunTest::rowStatuses(page),
             (QStringList{QStringLiteral("已结束，详见日志"), QStringLiteral("失败")}));
#endif
}

void SlimmingReportsTest::progressOfALaterBatch()
{
    const QString reached = marker(QStringLiteral("reached"));
    const QString release = marker(QStringLiteral("release"));
    setScript(QStringLiteral("progress-all\ndone-all 0\nexit 0\n---\n"
                             "out PROGRESS\t150\t1000\tsecond <b>batch</b>\tstep\n"
                             "touch %1\nwaitfile %2\nprogress-all\ndone-all 0\nexit 0")
                  .arg(reached, release));
    IntegratedToolPage page(IntegratedTools::PsdSlim, nullptr, true);
    const auto releaseWorker = qScopeGuard([release] { QFile(release).open(QIODevice::WriteOnly); });
    page.addPaths(makeDocuments(30), false);
    page.startButton->click();

    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(reached), 20000);
    QTRY_COMPARE(page.statusLabel->text(), QStringLiteral("second <b>batch</b>  step"));
    QCOMPARE(page.statusLabel->textFormat(), Qt::PlainText);
    QCOMPARE(page.progressBar->minimum(), 0);
    QCOMPARE(page.progressBar->maximum(), 3000);
    QCOMPARE(page.progressBar->value(), 2150);
    QVERIFY(page.progressBar->isTextVisible());
    QVERIFY(!page.startButton->isEnabled());
    QVERIFY(!page.fileList->isEnabled());
    QVERIFY(page.tickTimer->isActive());

    QFile(release).open(QIODevice::WriteOnly);
    waitForSummary(page);
    QCOMPARE(page.progressBar->value(), 3000);
    QCOMPARE(page.statusLabel->text(), QStringLiteral("处理完成"));
}

void SlimmingReportsTest::burstOfRecordsIsDrawnTogether()
{
    // 1,000 log lines and 1,000 progress records written at once: the lines of a slice of output
    // are laid out in one change of the log, and progress is drawn a few times, not per record.
    // The last record is drawn all the same, while the worker still runs.
    const QString reached = marker(QStringLiteral("reached"));
    const QString release = marker(QStringLiteral("release"));
    setScript(QStringLiteral("flood 2000\ntouch %1\nwaitfile %2\nprogress-all\ndone-all 0\nexit 0")
                  .arg(reached, release));
    IntegratedToolPage page(IntegratedTools::PsdSlim, nullptr, true);
    page.resize(900, 600);
    page.show();
    const auto releaseWorker = qScopeGuard([release] { QFile(release).open(QIODevice::WriteOnly); });
    page.addPaths(makeDocuments(10), false);
    int logChanges = 0;
    connect(page.logView->document(), &QTextDocument::contentsChange, this,
            [&logChanges] { ++logChanges; });
    int barChanges = 0;
    connect(page.progressBar, &QProgressBar::valueChanged, this, [&barChanges] { ++barChanges; });
    page.startButton->click();

    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(reached), 20000);
    QTRY_COMPARE(RunTest::logLines(page).constLast(), QStringLiteral("flood line 1998"));
    QTRY_COMPARE(page.statusLabel->text(), QStringLiteral("flood 1999"));
    QVERIFY2(page.progressBar->value() >= 900, qPrintable(QString::number(page.progressBar->value())));
    QVERIFY2(logChanges < 100, qPrintable(QString::number(logChanges)));
    QVERIFY2(barChanges < 100, qPrintable(QString::number(barChanges)));

    QFile(release).open(QIODevice::WriteOnly);
    waitForSummary(page);
    QCOMPARE(page.progressBar->value(), 1000);
    QCOMPARE(page.statusLabel->text(), QStringLiteral("处理完成"));
}

void SlimmingReportsTest::outputInManyWritesIsHandledTogether()
{
    // A worker writes each report line as its work goes on: 40 lines, a write each, a few
    // milliseconds apart. The page handles a worker's output at most once in 50 ms, each time
    // with all that has come: every handling costs a change of the log (and the page's paint).
    QString script;
    for (int i = 0; i < 40; ++i)
        script += QStringLiteral("out LOG\ttick %1\nsleep 4\n").arg(i);
    const QString reached = marker(QStringLiteral("reached"));
    const QString release = marker(QStringLiteral("release"));
    setScript(script + QStringLiteral("touch %1\nwaitfile %2\nprogress-all\ndone-all 0\nexit 0")
                           .arg(reached, release));
    IntegratedToolPage page(IntegratedTools::PsdSlim, nullptr, true);
    const auto releaseWorker = qScopeGuard([release] { QFile(release).open(QIODevice::WriteOnly); });
    page.addPaths(makeDocuments(2), false);
    // The handlings that brought tick lines, and the time from the first to the last of them.
    int handlings = 0;
    int ticksSeen = 0;
    QElapsedTimer sinceFirst;
    qint64 lastAt = 0;
    connect(page.logView->document(), &QTextDocument::contentsChange, this, [&] {
        const int ticks = int(RunTest::logLines(page).filter(QRegularExpression(QStringLiteral("^tick \\d+$"))).size());
        if (ticks == ticksSeen)
            return;
        ticksSeen = ticks;
        if (!sinceFirst.isValid())
            sinceFirst.start();
        lastAt = sinceFirst.elapsed();
        ++handlings;
    });
    page.startButton->click();

    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(reached), 20000);
    QTRY_COMPARE(ticksSeen, 40);
    // One at once, then at most one every 50 ms (one more for the timer's slack).
    const qint64 most = 2 + lastAt / 50;
    QVERIFY2(handlings <= most, qPrintable(QStringLiteral("%1 handlings in %2 ms").arg(handlings).arg(lastAt)));
    // The lines in their order, none lost.
    const QStringList ticks = RunTest::logLines(page).filter(QRegularExpression(QStringLiteral("^tick \\d+$")));
    for (int i = 0; i < 40; ++i)
        QCOMPARE(ticks.at(i), QStringLiteral("tick %1").arg(i));

    QFile(release).open(QIODevice::WriteOnly);
    waitForSummary(page);
    QCOMPARE(page.statusLabel->text(), QStringLiteral("处理完成"));
}

void SlimmingReportsTest::remainingTime_data()
{
    QTest::addColumn<QString>("reports");
    QTest::addColumn<QString>("lastText");
    QTest::addColumn<int>("barValue");
    QTest::addColumn<QString>("remaining"); // empty: one whole second or more, linear

    QTest::newRow("within the first second")
        << QStringLiteral("out PROGRESS\t50\t100\thalf") << QStringLiteral("half") << 50
        << QStringLiteral("剩余时间：00:00:00");
    QTest::newRow("current 0 leaves the estimate")
        << QStringLiteral("out PROGRESS\t0\t100\tstarting") << QStringLiteral("starting") << 0
        << QStringLiteral("剩余时间：--:--:--");
    QTest::newRow("beyond the total after a second")
        << QStringLiteral("out PROGRESS\t50\t100\thalf\nsleep 1100\nout PROGRESS\t150\t100\tover")
        << QStringLiteral("over") << 100 << QStringLiteral("剩余时间：--:--:--");
    QTest::newRow("linear after a second")
        << QStringLiteral("sleep 1100\nout PROGRESS\t50\t100\thalf") << QStringLiteral("half") << 50
        << QString();
}

void SlimmingReportsTest::remainingTime()
{
    QFETCH(QString, reports);
    QFETCH(QString, lastText);
    QFETCH(int, barValue);
    QFETCH(QString, remaining);

    const QString reached = marker(QStringLiteral("reached"));
    const QString release = marker(QStringLiteral("release"));
    setScript(QStringLiteral("%1\ntouch %2\nwaitfile %3\nprogress-all\ndone-all 0\nexit 0")
                  .arg(reports, reached, release));
    IntegratedToolPage page(IntegratedTools::PsdSlim, nullptr, true);
    // A failing check must not leave the worker waiting (and the page's end with it).
    const auto releaseWorker = qScopeGuard([release] { QFile(release).open(QIODevice::WriteOnly); });
    page.addPaths(makeDocuments(1), false);
    QElapsedTimer sinceStart;
    sinceStart.start();
    page.startButton->click();

    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(reached), 20000);
    QTRY_COMPARE(page.statusLabel->text(), lastText);
    const qint64 observedAfter = sinceStart.elapsed();
    qint64 lowerSeconds = 1;
    if (remaining == QStringLiteral("剩余时间：00:00:00") && observedAfter >= 1000) {
        // A loaded machine handled the report only after the run's first second, or close to
        // it: the estimate is then the linear one, from zero whole seconds on.
        remaining.clear();
        lowerSeconds = 0;
    }
    const qint64 upperSeconds = observedAfter / 1000 + 1;
    QCOMPARE(page.progressBar->value(), barValue);
    QCOMPARE(page.progressBar->maximum(), 100);
    if (remaining.isEmpty()) {
        // (100 - 50) × elapsed ÷ 50: the whole seconds elapsed at that moment.
        bool matched = false;
        for (qint64 seconds = lowerSeconds; seconds <= upperSeconds; ++seconds) {
            matched = matched
                || page.remainingLabel->text()
                       == QStringLiteral("剩余时间：") + IntegratedToolPage::formatDuration(seconds);
        }
        QVERIFY2(matched, qPrintable(page.remainingLabel->text()));
    } else {
        QCOMPARE(page.remainingLabel->text(), remaining);
    }

    QFile(release).open(QIODevice::WriteOnly);
    waitForSummary(page);
}

void SlimmingReportsTest::elapsedTicker()
{
    setScript(QStringLiteral("sleep 2500\nprogress-all\ndone-all 0\nexit 0"));
    IntegratedToolPage page(IntegratedTools::PsdSlim, nullptr, true);
    page.addPaths(makeDocuments(1), false);
    page.startButton->click();
    QCOMPARE(page.elapsedLabel->text(), QStringLiteral("已用时间：00:00:00"));
    QTRY_COMPARE_WITH_TIMEOUT(page.elapsedLabel->text(), QStringLiteral("已用时间：00:00:01"), 5000);
    waitForSummary(page);
    QVERIFY(!page.tickTimer->isActive());
    QVERIFY(page.elapsedLabel->text().startsWith(QStringLiteral("已用时间：00:00:0")));
}

void SlimmingReportsTest::closingDuringABatch_data()
{
    QTest::addColumn<int>("processes");
    QTest::addColumn<int>("documentCount");
    QTest::addColumn<int>("running"); // batches running when the page closes
    QTest::newRow("one batch at a time") << 1 << 25 << 1;
    // Three batches of 20 run, three small ones wait.
    QTest::newRow("three at once") << 3 << 65 << 3;
}

void SlimmingReportsTest::closingDuringABatch()
{
    QFETCH(int, processes);
    QFETCH(int, documentCount);
    QFETCH(int, running);
    qputenv("FOLIVRA_SLIMMING_PROCESSES", QByteArray::number(processes));
    const auto restore = qScopeGuard([] { qputenv("FOLIVRA_SLIMMING_PROCESSES", "1"); });
    // Each batch marks its start and its end beside its first document.
    setScript(QStringLiteral("touch {file0}.started\nsleep 800\ntouch {file0}.finished\n"
                             "progress-all\ndone-all 0\nexit 0"));
    auto page = std::make_unique<IntegratedToolPage>(IntegratedTools::PsdSlim, nullptr, true);
    page->addPaths(makeDocuments(documentCount), false);
    page->startButton->click();
    QTRY_COMPARE_WITH_TIMEOUT(
        QDir(documents->path()).entryList({QStringLiteral("*.started")}, QDir::Files).size(),
        running, 20000);
    const QList<QJsonObject> starts = RunTest::workerStarts(workerLog);
    QCOMPARE(starts.size(), running);
    QStringList jobPaths;
    QStringList finished;
    for (const QJsonObject &start : starts) {
        jobPaths << start.value(QStringLiteral("args")).toVariant().toStringList().value(1);
        finished << RunTest::jobFiles(start).value(0) + QStringLiteral(".finished");
        QVERIFY(QFile::exists(jobPaths.constLast()));
    }

    page.reset();

    // Every running worker was let finish its batch, not killed; their job files are gone and
    // no further batch starts.
    for (const QString &path : std::as_const(finished))
        QVERIFY2(QFile::exists(path), qPrintable(path));
    for (const QString &path : std::as_const(jobPaths))
        QVERIFY2(!QFile::exists(path), qPrintable(path));
    QTest::qWait(200);
    QCOMPARE(RunTest::workerStarts(workerLog).size(), running);
}

// ITEM records set each row from its own document's result, in the chosen language, with the
// failure's reason as the row's tool tip; only rows that no ITEM reached get the batch's fallback.
void SlimmingReportsTest::eachDocumentsOwnResult_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("end");        // how the worker ends after two documents
    QTest::addColumn<QStringList>("statuses");
    QTest::addColumn<QString>("toolTip");    // of the failed row
    QTest::addColumn<QString>("logLine");    // the worker's completion line as shown

    const QString failure = QStringLiteral("FormatError: not a Photoshop document");
    QTest::newRow("zh_CN, DONE with a failure")
        << "zh_CN" << "out DONE\t{\"exported\":1,\"failed\":1}\nexit 4"
        << QStringList{"已完成", "失败", "已结束，详见日志"}
        << QStringLiteral("处理失败：doc1.psd（%1）").arg(failure)
        << "已完成：doc0.psd；清理元数据 2 项；嵌入对象 0 个；节省 3 字节";
    QTest::newRow("en_US, DONE with a failure")
        << "en_US" << "out DONE\t{\"exported\":1,\"failed\":1}\nexit 4"
        << QStringList{"Done", "Failed", "Ended, see log"}
        << QStringLiteral("Failed: doc1.psd (%1)").arg(failure)
        << "Done: doc0.psd; 2 metadata entries removed; 0 embedded objects; 3 bytes saved";
    QTest::newRow("ko_KR, crash") << "ko_KR" << "crash" << QStringList{"완료", "실패", "실패"}
                                  << QStringLiteral("처리 실패: doc1.psd (%1)").arg(failure)
                                  << "완료: doc0.psd, 메타데이터 2개 정리, 포함된 개체 0개, 3바이트 절약";
}

void SlimmingReportsTest::eachDocumentsOwnResult()
{
    QFETCH(QString, language);
    QFETCH(QString, end);
    QFETCH(QStringList, statuses);
    QFETCH(QString, toolTip);
    QFETCH(QString, logLine);
    PageTest::setLanguage(language);
    setScript(QStringLiteral("out LOG\t已完成：doc0.psd；清理元数据 2 项；嵌入对象 0 个；节省 3 字节\n"
                             "out ITEM\tok\t{file0}\n"
                             "out LOG\t处理失败：doc1.psd（FormatError: not a Photoshop document）\n"
                             "out PROGRESS\t200\t300\t失败：doc1.psd\n"
                             "out ITEM\tfailed\t{bfile1}\n")
              + end);
    IntegratedToolPage page(IntegratedTools::PsdSlim, nullptr, true);
    page.addPaths(makeDocuments(3), false);
    page.startButton->click();
    QTRY_VERIFY_WITH_TIMEOUT(page.startButton->isEnabled(), 30000);

    QCOMPARE(RunTest::rowStatuses(page), statuses);
    QCOMPARE(page.fileList->topLevelItem(1)->toolTip(3), toolTip);
    QCOMPARE(page.fileList->topLevelItem(1)->toolTip(0), toolTip);
    // The slimmed document's tool tip gives its size before and after, never a failure.
    QVERIFY2(page.fileList->topLevelItem(0)->toolTip(3).contains(QStringLiteral(" → ")),
             qPrintable(page.fileList->topLevelItem(0)->toolTip(3)));
    QVERIFY(RunTest::logLines(page).contains(logLine));
}

// Progress and the estimate follow the documents' sizes: while a 1 GiB document (after four small
// ones) is being written, the bar stands near three quarters and time remains; by count it would
// stand at 95% with nothing left to wait for.
void SlimmingReportsTest::largeDocumentKeepsItsShare()
{
    const QString reached = marker(QStringLiteral("reached"));
    const QString release = marker(QStringLiteral("release"));
    setScript(QStringLiteral("sleep 4100\nout PROGRESS\t475\t500\t写入优化文件：big.psb\n"
                             "touch %1\nwaitfile %2\nprogress-all\ndone-all 0\nexit 0")
                  .arg(reached, release));
    QStringList paths = makeDocuments(4);
    QFile big(documents->filePath(QStringLiteral("big.psb")));
    QVERIFY(big.open(QIODevice::WriteOnly));
    QVERIFY(big.resize(Q_INT64_C(1) << 30)); // sparse: takes no disk space
    big.close();
    paths << big.fileName();

    IntegratedToolPage page(IntegratedTools::PsdSlim, nullptr, true);
    const auto releaseWorker = qScopeGuard([release] { QFile(release).open(QIODevice::WriteOnly); });
    page.addPaths(paths, false);
    page.startButton->click();
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(reached), 20000);
    QTRY_COMPARE(page.statusLabel->text(), QStringLiteral("写入优化文件：big.psb"));
    QCOMPARE(page.progressBar->maximum(), 500);
    QVERIFY2(page.progressBar->value() >= 370 && page.progressBar->value() <= 380,
             qPrintable(QString::number(page.progressBar->value())));
    QVERIFY2(page.remainingLabel->text() != QStringLiteral("剩余时间：00:00:00"),
             qPrintable(page.remainingLabel->text()));
    QVERIFY(page.remainingLabel->text() != QStringLiteral("剩余时间：--:--:--"));
    // The start button shows the run and looks disabled.
    QVERIFY(!page.startButton->isEnabled());
    QCOMPARE(page.startButton->text(), QStringLiteral("正在处理…"));

    QFile(release).open(QIODevice::WriteOnly);
    waitForSummary(page);
    QCOMPARE(page.startButton->text(), QStringLiteral("开始处理"));
}

// The worker writes its texts in Chinese; the status line shows them in the page's language, also
// the progress record that was held back and drawn later.
void SlimmingReportsTest::progressTextInThePagesLanguage()
{
    PageTest::setLanguage(QStringLiteral("en_US"));
    const QString reached = marker(QStringLiteral("reached"));
    const QString release = marker(QStringLiteral("release"));
    setScript(QStringLiteral("out PROGRESS\t5\t200\t读取：a.psd\nout PROGRESS\t75\t200\t写入优化文件：a.psd\n"
                             "touch %1\nwaitfile %2\nprogress-all\ndone-all 0\nexit 0")
                  .arg(reached, release));
    IntegratedToolPage page(IntegratedTools::PsdSlim, nullptr, true);
    const auto releaseWorker = qScopeGuard([release] { QFile(release).open(QIODevice::WriteOnly); });
    page.addPaths(makeDocuments(2), false);
    page.startButton->click();
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(reached), 20000);
    const QString expected = workerMessageText(QStringLiteral("写入优化文件：a.psd"));
    QVERIFY(!expected.contains(QStringLiteral("写入")));
    QTRY_COMPARE(page.statusLabel->text(), expected);
    QCOMPARE(page.statusLabel->toolTip(), expected);

    QFile(release).open(QIODevice::WriteOnly);
    QTRY_VERIFY_WITH_TIMEOUT(page.startButton->isEnabled(), 30000);
}

QTEST_MAIN(SlimmingReportsTest)
#include "tst_slimmingreports.moc"
