// The background scan of the slimming page against the stand-in worker: what the removable
// column and the counts line show, when a scan stops and resumes, what a run leaves out, the
// sizes after a run, and sorting by a column.

#include "FolivraVersion.h"
#include "IntegratedToolPage.h"
#include "Localisation.h"
#include "PageTestSupport.h"
#include "RunTestSupport.h"
#include "ToolDropTree.h"
#include "ToolFileRow.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <memory>

namespace {

constexpr int statusColumn = 3;
constexpr int removableColumn = 4;

QString sizeText(qint64 bytes)
{
    return sizeLocale().formattedDataSize(bytes, 2, QLocale::DataSizeIecFormat);
}

QString removableText(const IntegratedToolPage &page, const QString &path)
{
    for (int i = 0; i < page.fileList->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *row = page.fileList->topLevelItem(i);
        if (row->data(0, Qt::UserRole).toString() == path)
            return row->text(removableColumn);
    }
    return QStringLiteral("<not listed>");
}

QTreeWidgetItem *rowOf(const IntegratedToolPage &page, const QString &path)
{
    for (int i = 0; i < page.fileList->topLevelItemCount(); ++i) {
        QTreeWidgetItem *row = page.fileList->topLevelItem(i);
        if (row->data(0, Qt::UserRole).toString() == path)
            return row;
    }
    return nullptr;
}

bool allKnown(const IntegratedToolPage &page)
{
    for (int i = 0; i < page.fileList->topLevelItemCount(); ++i) {
        if (page.fileList->topLevelItem(i)->text(removableColumn) == QStringLiteral("—"))
            return false;
    }
    return true;
}

} // namespace

class BackgroundScanTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void columnShowsEachResult();
    void scansInBatchesOneAtATime();
    void scansWithSeveralWorkersAtOnce();
    void stopsAndResumes_data();
    void stopsAndResumes();
    void deepOptionScansAgain();
    void runLeavesOutCleanDocuments();
    void changeDuringScanIsNotTrusted_data();
    void changeDuringScanIsNotTrusted();
    void knownCleanFollowsEveryChange_data();
    void knownCleanFollowsEveryChange();
    void deepOptionDropsRecordsOfStoppedScan();
    void sizesAfterRun();
    void sortingByAColumnOrdersTheRun();
    void heldSortSettlesOnCountAndClick_data();
    void heldSortSettlesOnCountAndClick();
    void missingWorkerIsNotStartedAgain();
    void columnInEveryLanguage();
    void recordWorkDoesNotGrowWithTheList_data();
    void recordWorkDoesNotGrowWithTheList();

private:
    void setScanScript(const QString &script);
    void setRunScript(const QString &script);
    QList<QJsonObject> scanStarts() const { return RunTest::workerStarts(scanLog); }

    TestSupport::Sandbox sandbox;
    QString workerLog;
    QString scanLog;
    QString workerPath;
    std::unique_ptr<QTemporaryDir> documents;
};

void BackgroundScanTest::initTestCase()
{
    qputenv("FOLIVRA_SLIMMING_PROCESSES", "1");
    // One scan worker at a time, so that the stand-in's starts come in a known order; the test
    // of scanning at once sets its own number.
    qputenv("FOLIVRA_SCAN_PROCESSES", "1");
    QVERIFY(sandbox.enter());
    QCoreApplication::setApplicationVersion(QStringLiteral(FOLIVRA_VERSION));
    RunTest::useStandInSlimmingWorker(sandbox, workerPath, workerLog);
    QVERIFY(RunTest::installProgram(QStringLiteral(FAKE_REPORT_WORKER), workerPath));
    scanLog = sandbox.dataHome.filePath(QStringLiteral("scan-starts.jsonl"));
    qputenv("FOLIVRA_FAKE_WORKER_SCAN_LOG", QFile::encodeName(scanLog));
}

void BackgroundScanTest::init()
{
    PageTest::setLanguage(QStringLiteral("zh_CN"));
    QFile::remove(workerLog);
    QFile::remove(scanLog);
    qunsetenv("FOLIVRA_FAKE_WORKER_SCRIPT");
    qunsetenv("FOLIVRA_FAKE_WORKER_SCAN_SCRIPT");
    documents = std::make_unique<QTemporaryDir>();
    QVERIFY(documents->isValid());
}

void BackgroundScanTest::setScanScript(const QString &script)
{
    const QString path = documents->filePath(QStringLiteral("scan-script.txt"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(script.toUtf8());
    qputenv("FOLIVRA_FAKE_WORKER_SCAN_SCRIPT", QFile::encodeName(path));
}

void BackgroundScanTest::setRunScript(const QString &script)
{
    const QString path = documents->filePath(QStringLiteral("run-script.txt"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(script.toUtf8());
    qputenv("FOLIVRA_FAKE_WORKER_SCRIPT", QFile::encodeName(path));
}

void BackgroundScanTest::columnShowsEachResult()
{
    setScanScript(QStringLiteral(
        "out SCAN\\tremovable\\t3145728\\t120\\t4\\t1\\t{file0}\n"
        "out SCAN\\tclean\\t0\\t0\\t0\\t0\\t{file1}\n"
        "out LOG\\t处理失败：{file2}（format: 不是 PSD 或 PSB 文档）\n"
        "out SCAN\\tfailed\\t0\\t0\\t0\\t0\\t{file2}\n"
        "out DONE\\t{\"exported\":0,\"skipped\":0,\"failed\":1,\"bytesSaved\":0}\n"));
    const QStringList paths = RunTest::makeDocuments(documents->path(), 3);
    IntegratedToolPage page(IntegratedTools::PsdSlim, nullptr, true);

    // The column sits before the status, says where its figure may differ, and is "—" until
    // the scan has answered.
    QCOMPARE(page.fileList->columnCount(), 5);
    QCOMPARE(page.fileList->headerItem()->text(removableColumn), QStringLiteral("可释放"));
    QCOMPARE(page.fileList->header()->visualIndex(removableColumn), statusColumn);
    QVERIFY(page.fileList->headerItem()->toolTip(removableColumn).contains(
        QStringLiteral("少一个数据块")));
    page.addPaths(paths, false);
    QCOMPARE(removableText(page, paths.at(0)), QStringLiteral("—"));

    QTRY_VERIFY_WITH_TIMEOUT(allKnown(page), 20000);
    QCOMPARE(removableText(page, paths.at(0)), sizeText(3145728));
    QCOMPARE(removableText(page, paths.at(1)), QStringLiteral("无需清理"));
    QCOMPARE(removableText(page, paths.at(2)), QStringLiteral("不是 PSD 或 PSB 文档"));
    QCOMPARE(rowOf(page, paths.at(2))->toolTip(removableColumn),
             QStringLiteral("不是 PSD 或 PSB 文档"));
    // The counts line follows a burst of results once, a moment later.
    QTRY_VERIFY2(page.countsLabel->text().contains(QStringLiteral("可释放 ") + sizeText(3145728)),
                 qPrintable(page.countsLabel->text()));

    // The scan's job: every document, the option as shown, nothing for a run's log.
    const QList<QJsonObject> starts = scanStarts();
    QCOMPARE(starts.size(), 1);
    QCOMPARE(RunTest::jobOf(starts.at(0)).value(QStringLiteral("scan")).toBool(), true);
    QCOMPARE(RunTest::jobOf(starts.at(0)).value(QStringLiteral("deep")).toBool(), false);
    QCOMPARE(RunTest::jobFiles(starts.at(0)), paths);
    QVERIFY(!QFileInfo::exists(workerLog));
    QCOMPARE(RunTest::rowStatuses(page), QStringList(3, QStringLiteral("等待处理")));
    // The scan's own lines stay out of the page log.
    QVERIFY(!page.logView->toPlainText().contains(QStringLiteral("处理失败")));
}

void BackgroundScanTest::scansInBatchesOneAtATime()
{
    setScanScript(QStringLiteral("scan-all removable 100\nexit 0"));
    const QStringList paths = RunTest::makeDocuments(documents->path(), 45);
    IntegratedToolPage page(IntegratedTools::PsdSlim, nullptr, true);
    page.addPaths(paths, false);

    QTRY_VERIFY_WITH_TIMEOUT(allKnown(page), 30000);
    const QList<QJsonObject> starts = scanStarts();
    QList<int> sizes;
    QStringList scanned;
    for (const QJsonObject &start : starts) {
        sizes << int(RunTest::jobFiles(start).size());
        scanned << RunTest::jobFiles(start);
    }
    QCOMPARE(sizes, (QList<int>{20, 20, 5}));
    QCOMPARE(scanned, paths);
    // The counts line follows a burst of results once, a moment later.
    QTRY_VERIFY2(page.countsLabel->text().contains(QStringLiteral("可释放 ") + sizeText(4500)),
                 qPrintable(page.countsLabel->text()));
}

void BackgroundScanTest::scansWithSeveralWorkersAtOnce()
{
    // Each of three scan workers waits until all three have started: one at a time, the first
    // would wait a minute.
    const QStringList paths = RunTest::makeDocuments(documents->path(), 50);
    setScanScript(QStringLiteral("touch {file0}.started\nwaitfile %1.started\nwaitfile %2.started\n"
                                 "waitfile %3.started\nscan-all removable 100\n")
                      .arg(paths.at(0), paths.at(20), paths.at(40)));
    qputenv("FOLIVRA_SCAN_PROCESSES", "3");
    IntegratedToolPage page(IntegratedTools::PsdSlim, nullptr, true);
    page.addPaths(paths, false);
    QTRY_VERIFY_WITH_TIMEOUT(allKnown(page), 30000);
    qputenv("FOLIVRA_SCAN_PROCESSES", "1");
    QStringList scanned;
    for (const QJsonObject &start : scanStarts())
        scanned << RunTest::jobFiles(start);
    std::sort(scanned.begin(), scanned.end());
    QStringList expected = paths;
    std::sort(expected.begin(), expected.end());
    QCOMPARE(scanned, expected);
    QTRY_VERIFY2(page.countsLabel->text().contains(QStringLiteral("可释放 ") + sizeText(5000)),
                 qPrintable(page.countsLabel->text()));
}

void BackgroundScanTest::stopsAndResumes_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("rowsLeft");
    QTest::newRow("rows of the running scan removed") << QStringLiteral("remove") << 1;
    QTest::newRow("list cleared") << QStringLiteral("clear") << 0;
}

void BackgroundScanTest::stopsAndResumes()
{
    QFETCH(QString, action);
    QFETCH(int, rowsLeft);

    // The first scan waits until the test lets it go; later ones answer at once.
    const QString started = documents->filePath(QStringLiteral("first-scan-started"));
    const QString never = documents->filePath(QStringLiteral("never"));
    setScanScript(QStringLiteral("touch %1\nwaitfile %2\nscan-all removable 7\n---\n"
                                 "scan-all removable 9\n")
                      .arg(started, never));
    const QStringList paths = RunTest::makeDocuments(documents->path(), 3);
    IntegratedToolPage page(IntegratedTools::PsdSlim, nullptr, true);
    page.addPaths(paths, false);
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(started), 20000);

    QElapsedTimer clock;
    clock.start();
    if (action == QLatin1String("remove")) {
        page.fileList->topLevelItem(0)->setSelected(true);
        page.fileList->topLevelItem(1)->setSelected(true);
        page.removeSelectedFiles();
    } else {
        page.clearFileList();
    }

    if (rowsLeft == 0) {
        // Nothing left to scan: the waiting scan is ended, no other starts.
        QTest::qWait(500);
        QCOMPARE(scanStarts().size(), 1);
        QCOMPARE(page.fileList->topLevelItemCount(), 0);
        return;
    }
    // The waiting scan is ended (it would wait a minute) and the row left is scanned anew.
    QTRY_VERIFY_WITH_TIMEOUT(allKnown(page), 20000);
    QVERIFY2(clock.elapsed() < 30000, "the stopped scan was waited for");
    const QList<QJsonObject> starts = scanStarts();
    QCOMPARE(starts.size(), 2);
    QCOMPARE(RunTest::jobFiles(starts.at(1)), QStringList{paths.at(2)});
    QCOMPARE(removableText(page, paths.at(2)), sizeText(9));
}

void BackgroundScanTest::deepOptionScansAgain()
{
    setScanScript(QStringLiteral("scan-all removable 10\n---\nscan-all removable 25\n"));
    const QStringList paths = RunTest::makeDocuments(documents->path(), 2);
    IntegratedToolPage page(IntegratedTools::PsdSlim, nullptr, true);
    page.addPaths(paths, false);
    QTRY_VERIFY_WITH_TIMEOUT(allKnown(page), 20000);
    QCOMPARE(removableText(page, paths.at(0)), sizeText(10));

    page.findChild<QCheckBox *>(QStringLiteral("psdDeepClean"))->setChecked(true);
    QCOMPARE(removableText(page, paths.at(0)), QStringLiteral("—"));
    QTRY_VERIFY_WITH_TIMEOUT(allKnown(page), 20000);
    QCOMPARE(removableText(page, paths.at(0)), sizeText(25));
    const QList<QJsonObject> starts = scanStarts();
    QCOMPARE(starts.size(), 2);
    QCOMPARE(RunTest::jobOf(starts.at(1)).value(QStringLiteral("deep")).toBool(), true);
}

void BackgroundScanTest::runLeavesOutCleanDocuments()
{
    // Documents 0 and 2 are clean, 1 is not; 2 changes after the scan, so the run takes it.
    setScanScript(QStringLiteral("out SCAN\\tclean\\t0\\t0\\t0\\t0\\t{file0}\n"
                                 "out SCAN\\tremovable\\t5\\t1\\t0\\t0\\t{file1}\n"
                                 "out SCAN\\tclean\\t0\\t0\\t0\\t0\\t{file2}\n"));
    const QStringList paths = RunTest::makeDocuments(documents->path(), 3);
    IntegratedToolPage page(IntegratedTools::PsdSlim, nullptr, true);
    page.addPaths(paths, false);
    QTRY_VERIFY_WITH_TIMEOUT(allKnown(page), 20000);
    {
        QFile changed(paths.at(2));
        QVERIFY(changed.open(QIODevice::Append));
        changed.write("more");
    }

    RunTest::MessageBoxAnswerer answerer;
    page.startButton->click();
    QTRY_VERIFY_WITH_TIMEOUT(
        RunTest::logLines(page).constLast().startsWith(QStringLiteral("瘦身任务结束：")), 20000);
    const QList<QJsonObject> starts = RunTest::workerStarts(workerLog);
    QCOMPARE(starts.size(), 1);
    QCOMPARE(RunTest::jobFiles(starts.at(0)), (QStringList{paths.at(1), paths.at(2)}));
    const QStringList log = RunTest::logLines(page);
    QVERIFY2(log.contains(QStringLiteral("跳过 1 个扫描确认无需清理的文件（未改动）。")),
             qPrintable(log.join(QLatin1Char('\n'))));
    QVERIFY2(log.contains(QStringLiteral("开始瘦身批次：第 1-2 项，共 2 项。")),
             qPrintable(log.join(QLatin1Char('\n'))));
    QCOMPARE(log.constLast(),
             QStringLiteral("瘦身任务结束：完成 2 项，无需清理 1 项（未改动），失败 0 项，累计节省 %1。")
                 .arg(sizeText(0)));
    QCOMPARE(RunTest::rowStatuses(page).at(0), QStringLiteral("无需清理"));
    QVERIFY(answerer.seen.isEmpty());
}

void BackgroundScanTest::changeDuringScanIsNotTrusted_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("grown while read") << QStringLiteral("append");
    QTest::newRow("saved with the same size and time while read") << QStringLiteral("resave");
}

void BackgroundScanTest::changeDuringScanIsNotTrusted()
{
    // The stand-in changes document 0 after reading it and before its record: what it read is
    // not what the file holds now, so the run must take it.
    QFETCH(QString, change);
    setScanScript(QStringLiteral("%1 {file0}\n"
                                 "out SCAN\\tclean\\t0\\t0\\t0\\t0\\t{file0}\n"
                                 "out SCAN\\tclean\\t0\\t0\\t0\\t0\\t{file1}\n"
                                 "out SCAN\\tremovable\\t5\\t1\\t0\\t0\\t{file2}\n")
                      .arg(change));
    const QStringList paths = RunTest::makeDocuments(documents->path(), 3);
    IntegratedToolPage page(IntegratedTools::PsdSlim, nullptr, true);
    page.addPaths(paths, false);
    QTRY_VERIFY_WITH_TIMEOUT(allKnown(page), 20000);
    QCOMPARE(removableText(page, paths.at(0)), QStringLiteral("无需清理"));
    QVERIFY(!page.isKnownClean(paths.at(0)));
    QVERIFY(page.isKnownClean(paths.at(1)));

    RunTest::MessageBoxAnswerer answerer;
    page.startButton->click();
    QTRY_VERIFY_WITH_TIMEOUT(
        RunTest::logLines(page).constLast().startsWith(QStringLiteral("瘦身任务结束：")), 20000);
    const QList<QJsonObject> starts = RunTest::workerStarts(workerLog);
    QCOMPARE(starts.size(), 1);
    QCOMPARE(RunTest::jobFiles(starts.at(0)), (QStringList{paths.at(0), paths.at(2)}));
}

void BackgroundScanTest::knownCleanFollowsEveryChange_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("knownClean");
    QTest::newRow("unchanged") << QStringLiteral("none") << true;
    QTest::newRow("same time, other size") << QStringLiteral("grow") << false;
    QTest::newRow("same size, other time") << QStringLiteral("time") << false;
    QTest::newRow("same size and time, other bytes") << QStringLiteral("rewrite") << false;
    QTest::newRow("same size and time, another file renamed over it")
        << QStringLiteral("replace") << false;
    QTest::newRow("removed") << QStringLiteral("remove") << false;
}

void BackgroundScanTest::knownCleanFollowsEveryChange()
{
    QFETCH(QString, change);
    QFETCH(bool, knownClean);
    setScanScript(QStringLiteral("scan-all clean 0\n"));
    const QStringList paths = RunTest::makeDocuments(documents->path(), 1);
    const QString path = paths.at(0);
    IntegratedToolPage page(IntegratedTools::PsdSlim, nullptr, true);
    page.addPaths(paths, false);
    QTRY_VERIFY_WITH_TIMEOUT(allKnown(page), 20000);
    QVERIFY(page.isKnownClean(path));

    const QDateTime modified = QFileInfo(path).lastModified();
    const auto setTime = [](const QString &file, const QDateTime &time) {
        QFile handle(file);
        return handle.open(QIODevice::ReadWrite)
            && handle.setFileTime(time, QFileDevice::FileModificationTime);
    };
    QTest::qWait(20);
    if (change == QLatin1String("grow")) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::Append));
        QVERIFY(file.write("x") == 1);
        file.close();
        QVERIFY(setTime(path, modified));
    } else if (change == QLatin1String("time")) {
        QVERIFY(setTime(path, modified.addSecs(-3600)));
    } else if (change == QLatin1String("rewrite")) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.write(QByteArray(64, 'y')) == 64);
        file.close();
        QVERIFY(setTime(path, modified));
    } else if (change == QLatin1String("replace")) {
        const QString saved = RunTest::makeFile(documents->path(), QStringLiteral("saved.tmp"), 64);
        QVERIFY(setTime(saved, modified));
        QVERIFY(QFile::remove(path));
        QVERIFY(QFile::rename(saved, path));
    } else if (change == QLatin1String("remove")) {
        QVERIFY(QFile::remove(path));
    }
    if (change != QLatin1String("remove") && change != QLatin1String("none")) {
        QCOMPARE(QFileInfo(path).lastModified(), change == QLatin1String("time")
                                                     ? modified.addSecs(-3600)
                                                     : modified);
    }
    QCOMPARE(page.isKnownClean(path), knownClean);
}

void BackgroundScanTest::deepOptionDropsRecordsOfStoppedScan()
{
    // The first scan writes figures for two documents and waits; the option changes while those
    // records still sit unread in its pipe. They were asked without deep cleaning and must not
    // count: only the second scan's figures may appear.
    const QString started = documents->filePath(QStringLiteral("first-scan-wrote"));
    const QString never = documents->filePath(QStringLiteral("never"));
    setScanScript(QStringLiteral("out SCAN\\tremovable\\t10\\t1\\t0\\t0\\t{file0}\n"
                                 "out SCAN\\tremovable\\t10\\t1\\t0\\t0\\t{file1}\n"
                                 "touch %1\nwaitfile %2\n---\n"
                                 "scan-all removable 25\n")
                      .arg(started, never));
    const QStringList paths = RunTest::makeDocuments(documents->path(), 3);
    IntegratedToolPage page(IntegratedTools::PsdSlim, nullptr, true);
    page.addPaths(paths, false);
    // Once the scan worker runs, waiting without turning the event loop, so that its records
    // stay in the pipe.
    QTRY_VERIFY_WITH_TIMEOUT(!page.findChildren<QProcess *>().isEmpty(), 20000);
    QElapsedTimer clock;
    clock.start();
    while (!QFileInfo::exists(started) && clock.elapsed() < 20000)
        QThread::msleep(5);
    QVERIFY(QFileInfo::exists(started));
    page.findChild<QCheckBox *>(QStringLiteral("psdDeepClean"))->setChecked(true);

    QStringList seen;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            for (const QString &path : paths) {
                const QString text = removableText(page, path);
                if (!seen.contains(text))
                    seen << text;
            }
            return allKnown(page);
        }(),
        20000);
    QVERIFY2(!seen.contains(sizeText(10)), qPrintable(seen.join(QLatin1Char(','))));
    for (const QString &path : paths)
        QCOMPARE(removableText(page, path), sizeText(25));
}

void BackgroundScanTest::sizesAfterRun()
{
    // The stand-in empties document 0 as if slimming had taken everything, and reports it done.
    // The worker, after document 0, and the scan after the run wait for the test.
    const QString gate = documents->filePath(QStringLiteral("rescan-may-answer"));
    setScanScript(QStringLiteral("scan-all removable 3000\n---\nwaitfile %1\nscan-all clean 0\n")
                      .arg(gate));
    const QStringList paths = {RunTest::makeFile(documents->path(), QStringLiteral("a.psd"), 3000),
                               RunTest::makeFile(documents->path(), QStringLiteral("b.psd"), 5000)};
    setRunScript(QStringLiteral("touch {file0}\n"
                                "out LOG\\t已完成：{file0}；清理元数据 2 项；嵌入对象 0 个；节省 3000 字节\n"
                                "out ITEM\\tok\\t{file0}\n"
                                "waitfile %1\n"
                                "out ITEM\\tfailed\\t{file1}\n"
                                "out DONE\\t{\"exported\":1,\"skipped\":0,\"failed\":1,"
                                "\"bytesSaved\":3000}\n"
                                "exit 4\n")
                     .arg(gate));
    IntegratedToolPage page(IntegratedTools::PsdSlim, nullptr, true);
    page.addPaths(paths, false);
    QTRY_VERIFY_WITH_TIMEOUT(allKnown(page), 20000);

    RunTest::MessageBoxAnswerer answerer;
    page.startButton->click();
    // Document 0 is done while the run goes on: its old figure no longer holds, so none is
    // shown, and the counts line no longer counts it.
    QTRY_COMPARE_WITH_TIMEOUT(RunTest::rowStatuses(page).at(0), QStringLiteral("已完成"), 20000);
    QCOMPARE(removableText(page, paths.at(0)), QStringLiteral("—"));
    QTRY_VERIFY2(page.countsLabel->text().contains(QStringLiteral("可释放 %1").arg(sizeText(3000))),
                 qPrintable(page.countsLabel->text()));
    {
        QFile open(gate);
        QVERIFY(open.open(QIODevice::WriteOnly));
    }
    QTRY_VERIFY_WITH_TIMEOUT(
        RunTest::logLines(page).constLast().startsWith(QStringLiteral("瘦身任务结束：")), 20000);

    QTreeWidgetItem *slimmed = rowOf(page, paths.at(0));
    QCOMPARE(slimmed->text(2), sizeText(0));
    QCOMPARE(slimmed->toolTip(0),
             QStringLiteral("处理前 %1 → 处理后 %2").arg(sizeText(3000), sizeText(0)));
    QTreeWidgetItem *failed = rowOf(page, paths.at(1));
    QCOMPARE(failed->text(2), sizeText(5000));
    QVERIFY2(page.countsLabel->text().startsWith(QStringLiteral("2 个文件  |  %1").arg(sizeText(5000))),
             qPrintable(page.countsLabel->text()));
    // Only the replaced document is scanned again.
    QTRY_COMPARE_WITH_TIMEOUT(removableText(page, paths.at(0)), QStringLiteral("无需清理"), 20000);
    QCOMPARE(removableText(page, paths.at(1)), sizeText(3000));
    const QList<QJsonObject> starts = scanStarts();
    QCOMPARE(starts.size(), 2);
    QCOMPARE(RunTest::jobFiles(starts.at(1)), QStringList{paths.at(0)});
}

void BackgroundScanTest::sortingByAColumnOrdersTheRun()
{
    setScanScript(QStringLiteral("out SCAN\\tremovable\\t10\\t1\\t0\\t0\\t{file0}\n"
                                 "out SCAN\\tremovable\\t3000\\t1\\t0\\t0\\t{file1}\n"
                                 "out SCAN\\tremovable\\t200\\t1\\t0\\t0\\t{file2}\n"));
    const QStringList paths = {RunTest::makeFile(documents->path(), QStringLiteral("c.psd"), 300),
                               RunTest::makeFile(documents->path(), QStringLiteral("a.psd"), 2000),
                               RunTest::makeFile(documents->path(), QStringLiteral("b.psd"), 10)};
    IntegratedToolPage page(IntegratedTools::PsdSlim, nullptr, true);
    page.resize(900, 500);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    page.addPaths(paths, false);
    // Until a header is clicked, the rows keep the order they came in.
    QCOMPARE(page.selectedPaths, paths);
    QTRY_VERIFY_WITH_TIMEOUT(allKnown(page), 20000);

    QHeaderView *header = page.fileList->header();
    const auto clickHeader = [header](int column) {
        const int x = header->sectionViewportPosition(column) + header->sectionSize(column) / 2;
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
    };
    // The rows in the direction the header shows, given in ascending order.
    const auto inShownOrder = [header](QStringList ascending) {
        if (header->sortIndicatorOrder() == Qt::DescendingOrder)
            std::reverse(ascending.begin(), ascending.end());
        return ascending;
    };
    // Sizes and figures sort as numbers ("2.0 KiB" after "300 B"), not as texts; a second click
    // turns the direction.
    clickHeader(removableColumn);
    QCOMPARE(header->sortIndicatorSection(), removableColumn);
    QCOMPARE(page.selectedPaths, inShownOrder({paths.at(0), paths.at(2), paths.at(1)}));
    const Qt::SortOrder first = header->sortIndicatorOrder();
    clickHeader(removableColumn);
    QVERIFY(header->sortIndicatorOrder() != first);
    QCOMPARE(page.selectedPaths, inShownOrder({paths.at(0), paths.at(2), paths.at(1)}));
    clickHeader(2);
    QCOMPARE(page.selectedPaths, inShownOrder({paths.at(2), paths.at(0), paths.at(1)}));
    clickHeader(0);
    if (header->sortIndicatorOrder() == Qt::DescendingOrder)
        clickHeader(0);
    QCOMPARE(page.selectedPaths, (QStringList{paths.at(1), paths.at(2), paths.at(0)}));

    // A document added later takes its place in the order; the run follows the rows.
    const QString added = RunTest::makeFile(documents->path(), QStringLiteral("d.psd"), 1);
    page.addPaths({added}, false);
    QCOMPARE(page.selectedPaths, (QStringList{paths.at(1), paths.at(2), paths.at(0), added}));
    RunTest::MessageBoxAnswerer answerer;
    page.startButton->click();
    QTRY_VERIFY_WITH_TIMEOUT(
        RunTest::logLines(page).constLast().startsWith(QStringLiteral("瘦身任务结束：")), 20000);
    QCOMPARE(RunTest::jobFiles(RunTest::workerStarts(workerLog).at(0)), page.selectedPaths);
}

void BackgroundScanTest::heldSortSettlesOnCountAndClick_data()
{
    // Figures given in one go to a list of 400 sorted by the removable column, the event loop
    // getting a turn after each: the rows are sorted again once a quarter of them changed (and
    // not before, however long that takes), or at once when a header is clicked.
    QTest::addColumn<int>("figures");
    QTest::addColumn<int>("clickColumn");
    QTest::addColumn<bool>("sorted");
    QTest::newRow("a few figures: held") << 99 << -1 << false;
    QTest::newRow("a quarter of the rows: sorted") << 100 << -1 << true;
    QTest::newRow("a few figures, then a click on the name") << 10 << 0 << true;
    QTest::newRow("a few figures, then a click on the same column") << 10 << removableColumn
                                                                    << true;
}

void BackgroundScanTest::heldSortSettlesOnCountAndClick()
{
    QFETCH(int, figures);
    QFETCH(int, clickColumn);
    QFETCH(bool, sorted);
    const QStringList paths = RunTest::makeDocuments(documents->path(), 400);
    IntegratedToolPage page(IntegratedTools::PsdSlim, nullptr, true);
    page.resize(900, 500);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    page.fileList->sortByColumn(removableColumn, Qt::AscendingOrder);
    page.addPaths(paths, false);
    // No scan worker: the figures come from the test alone.
    page.markScanAttempted(paths);
    QCoreApplication::processEvents();
    const QStringList unsorted = page.selectedPaths;

    QHash<QString, qint64> keys; // a row without a figure sorts below every figure
    for (const QString &path : paths)
        keys.insert(path, -2);
    for (int i = 0; i < figures; ++i) {
        // The last rows first, so that a sort moves them to the end.
        const QString path = unsorted.at(unsorted.size() - 1 - i);
        IntegratedToolPage::ScanResult result;
        result.state = IntegratedToolPage::ScanState::Removable;
        result.bytesRemovable = 1000 + (i * 7919) % 100000;
        keys.insert(path, result.bytesRemovable);
        page.setScanResult(path, result);
        QCoreApplication::processEvents();
    }
    QCoreApplication::processEvents();

    QHeaderView *header = page.fileList->header();
    if (clickColumn >= 0) {
        const int x =
            header->sectionViewportPosition(clickColumn) + header->sectionSize(clickColumn) / 2;
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(x, header->height() / 2));
    }
    QStringList expected = paths;
    const bool byName = clickColumn == 0;
    std::sort(expected.begin(), expected.end(), [&](const QString &a, const QString &b) {
        if (!byName && keys.value(a) != keys.value(b))
            return keys.value(a) < keys.value(b);
        return byName ? QString::localeAwareCompare(QFileInfo(a).fileName(),
                                                    QFileInfo(b).fileName()) < 0
                      : a < b;
    });
    if (header->sortIndicatorOrder() == Qt::DescendingOrder)
        std::reverse(expected.begin(), expected.end());
    QCOMPARE(page.selectedPaths, sorted ? expected : unsorted);
    // Whatever was held, a run takes the order the header shows.
    page.settleRowOrder();
    if (!sorted) {
        QCOMPARE(page.selectedPaths, expected);
    }
}

void BackgroundScanTest::missingWorkerIsNotStartedAgain()
{
    const RunTest::NoSlimmingWorker noWorker(QStringLiteral(FAKE_REPORT_WORKER));
    QVERIFY(noWorker.isValid());
    const QStringList paths = RunTest::makeDocuments(documents->path(), 3);
    RunTest::MessageBoxAnswerer answerer;
    IntegratedToolPage page(IntegratedTools::PsdSlim, nullptr, true);
    page.addPaths(paths, false);
    QTest::qWait(500);
    // No question to the user, no log line, and no endless starts: the rows stay unknown.
    QVERIFY(answerer.seen.isEmpty());
    QCOMPARE(removableText(page, paths.at(0)), QStringLiteral("—"));
    QCOMPARE(RunTest::logLines(page).size(), 1); // the line about the added files
    QVERIFY(scanStarts().isEmpty());
    QCOMPARE(page.findChildren<QProcess *>().size(), 0);
}

void BackgroundScanTest::columnInEveryLanguage()
{
    setScanScript(QStringLiteral("out SCAN\\tclean\\t0\\t0\\t0\\t0\\t{file0}\n"
                                 "out SCAN\\tremovable\\t2048\\t1\\t0\\t0\\t{file1}\n"));
    const QStringList paths = RunTest::makeDocuments(documents->path(), 2);
    const QList<QStringList> expected = {
        {QStringLiteral("zh_TW"), QStringLiteral("可釋放"), QStringLiteral("無需清理")},
        {QStringLiteral("ja_JP"), QStringLiteral("削減可能"), QStringLiteral("クリーンアップ不要")},
        {QStringLiteral("ko_KR"), QStringLiteral("절약 가능"), QStringLiteral("정리할 필요 없음")},
        {QStringLiteral("en_US"), QStringLiteral("Removable"), QStringLiteral("Nothing to remove")},
    };
    for (const QStringList &language : expected) {
        PageTest::setLanguage(language.at(0));
        QFile::remove(scanLog);
        IntegratedToolPage page(IntegratedTools::PsdSlim, nullptr, true);
        page.addPaths(paths, false);
        QTRY_VERIFY_WITH_TIMEOUT(allKnown(page), 20000);
        QCOMPARE(page.fileList->headerItem()->text(removableColumn), language.at(1));
        QCOMPARE(removableText(page, paths.at(0)), language.at(2));
        // The counts line follows a burst of results once, a moment later.
        QTRY_VERIFY2(page.countsLabel->text().contains(sizeText(2048)),
                     qPrintable(page.countsLabel->text()));
        QVERIFY(!page.fileList->headerItem()->toolTip(removableColumn).isEmpty());
    }
}

void BackgroundScanTest::recordWorkDoesNotGrowWithTheList_data()
{
    QTest::addColumn<int>("sortColumn");
    QTest::newRow("in the order added") << -1;
    QTest::newRow("sorted by the removable column") << removableColumn;
    QTest::newRow("sorted by name") << 0;
}

void BackgroundScanTest::recordWorkDoesNotGrowWithTheList()
{
    // The rows' data read per scan record, with 2,000 and with 20,000 rows: work per record that
    // walks the list (a total recounted, a column measured, the rows sorted again) makes the
    // second ten times the first. The records come without a worker, as fast as it can write.
    QFETCH(int, sortColumn);
    const auto readsPerRecord = [this, sortColumn](int count) {
        QTemporaryDir folder;
        const QStringList paths = RunTest::makeDocuments(folder.path(), count);
        IntegratedToolPage page(IntegratedTools::PsdSlim, nullptr, true);
        page.resize(900, 500);
        page.show();
        if (sortColumn >= 0)
            page.fileList->sortByColumn(sortColumn, Qt::AscendingOrder);
        page.addPaths(paths, false);
        QCoreApplication::processEvents();
        page.markScanAttempted(paths);
        const quint64 before = ToolFileRow::dataReads;
        for (int i = 0; i < count; ++i) {
            IntegratedToolPage::ScanResult result;
            result.state = IntegratedToolPage::ScanState::Removable;
            result.bytesRemovable = (i * 7919) % 100000;
            page.setScanResult(paths.at(i), result);
            // The event loop gets its turn as often as a worker's pipe would give it.
            if (i % 20 == 19)
                QCoreApplication::processEvents();
        }
        QTest::qWait(150);
        page.settleRowOrder();
        const double perRecord = double(ToolFileRow::dataReads - before) / count;
        return perRecord;
    };
    // Ten times the rows either way; under Wine each document made, each state read and each
    // comparison of names costs far more, so the lists there are ten times shorter.
#ifdef Q_OS_WIN
    const int fewer = 200;
#else
    const int fewer = 2000;
#endif
    const double small = readsPerRecord(fewer);
    const double large = readsPerRecord(fewer * 10);
    QVERIFY2(large < small * 3 + 20,
             qPrintable(QStringLiteral("%1 reads a record with %2 rows, %3 with %4")
                            .arg(small)
                            .arg(fewer)
                            .arg(large)
                            .arg(fewer * 10)));
}

QTEST_MAIN(BackgroundScanTest)
#include "tst_backgroundscan.moc"
