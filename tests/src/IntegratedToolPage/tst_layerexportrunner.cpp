// The layer-export runner on the layer-export page, against a scripted stand-in for the
// layer-export worker placed where the page looks for it ("tools/integrated/" next to this test).

#include "IntegratedToolPage.h"
#include "Localisation.h"
#include "PageTestSupport.h"
#include "RunTestSupport.h"
#include "ToolDropTree.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// Runs the layer-export page end to end by clicking its start button, then checks its widgets, its
// log and the record the worker leaves of each start. Each test gets a newly installed worker and
// its own documents folder, which also holds the start log and the marker files used to hold the
// worker and let it go. The script variable is cleared before each test, so scripted behaviour has
// to be set before the click. Process output arrives through the event loop, so checks right after
// the click see only what starting does at once, and later results are polled for.
class LayerExportRunnerTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void jobAndCommandLine_data();
    void jobAndCommandLine();
    void whileRunning();
    void runEnd_data();
    void runEnd();
    void missingWorker();
    void jobFileCannotBeWritten();
    void failedStartReportedWhileStarting();

private:
    QStringList makeDocuments(int count);
    void setScript(const QString &script);

    TestSupport::Sandbox sandbox;
    QString toolsFolder;
    // Full path of the worker program. Tests delete or replace the file here, but the path stays
    // the same from initTestCase on.
    QString workerPath;
    // The log line of a layer-export program that could not be started.
    QString cannotStartLine() const
    {
        // Native separators, so on Windows this line shows backslashes, unlike the missing-worker
        // message, which is compared with workerPath unchanged.
        return QStringLiteral("后台导出程序无法启动：%1").arg(QDir::toNativeSeparators(workerPath));
    }
    // Lies inside the documents folder, so every test begins with no recorded starts.
    QString workerLog;
    std::unique_ptr<QTemporaryDir> documents;
    // Value of the temporary-folder variable before any test changed it; null if it was not set.
    QByteArray savedTmpDir;
};

void LayerExportRunnerTest::initTestCase()
{
    QVERIFY(sandbox.enter(false));
    PageTest::setLanguage(QStringLiteral("zh_CN"));
    toolsFolder = TestSupport::integratedToolsFolder();
    workerPath = QDir(toolsFolder).filePath(QStringLiteral("Faircombe.exe"));
    savedTmpDir = qgetenv(TestSupport::temporaryFolderVariable());
}

void LayerExportRunnerTest::init()
{
    PageTest::setLanguage(QStringLiteral("zh_CN"));
    // Installed again for each test because runEnd and missingWorker remove the program or put an
    // unusable file in its place.
    QVERIFY(RunTest::installProgram(QStringLiteral(FAKE_REPORT_WORKER), workerPath));
    documents = std::make_unique<QTemporaryDir>();
    QVERIFY(documents->isValid());
    workerLog = documents->filePath(QStringLiteral("worker-starts.jsonl"));
    qputenv("FOLIVRA_FAKE_WORKER_LOG", QFile::encodeName(workerLog));
    // Drops the script of the test before, which would otherwise steer this worker too.
    qunsetenv("FOLIVRA_FAKE_WORKER_SCRIPT");
}

void LayerExportRunnerTest::cleanup()
{
    // Null means the variable was unset, so it is removed rather than set to an empty string. This
    // runs after a failed test as well, and comes before the folder that the variable may point
    // into is deleted.
    if (savedTmpDir.isNull())
        qunsetenv(TestSupport::temporaryFolderVariable());
    else
        qputenv(TestSupport::temporaryFolderVariable(), savedTmpDir);
    documents.reset();
}

void LayerExportRunnerTest::cleanupTestCase()
{
    // The path goes up one level, so the folder that contains the tools folder is removed with all
    // its contents.
    QDir(QDir(toolsFolder).filePath(QStringLiteral(".."))).removeRecursively();
}

QStringList LayerExportRunnerTest::makeDocuments(int count)
{
    return RunTest::makeDocuments(documents->path(), count, QStringLiteral("layers%1.psd"));
}

void LayerExportRunnerTest::setScript(const QString &script)
{
    // QVERIFY returns from this helper only: a script that cannot be set marks the test as failed,
    // but the test body carries on.
    QVERIFY(RunTest::setWorkerScript(documents->path(), script));
}

void LayerExportRunnerTest::jobAndCommandLine_data()
{
    // The rows pin the order of the sizing choices: index 0 is none, 1 is multiple4, 2 is even and
    // 3 is power2. They also show that spaces around the output folder are cut, so a field of
    // spaces alone counts as empty.
    QTest::addColumn<QString>("output");
    QTest::addColumn<bool>("trim");
    QTest::addColumn<int>("sizingIndex");
    QTest::addColumn<QString>("expectedOutput");
    QTest::addColumn<QString>("expectedSizing");

    QTest::newRow("defaults") << QString() << true << 1 << QString() << QStringLiteral("multiple4");
    QTest::newRow("options set")
        << QStringLiteral("  /exports/here  ") << false << 3 << QStringLiteral("/exports/here")
        << QStringLiteral("power2");
    QTest::newRow("output of spaces only")
        << QStringLiteral("   ") << true << 0 << QString() << QStringLiteral("none");
    QTest::newRow("even") << QString() << true << 2 << QString() << QStringLiteral("even");
}

void LayerExportRunnerTest::jobAndCommandLine()
{
    QFETCH(QString, output);
    QFETCH(bool, trim);
    QFETCH(int, sizingIndex);
    QFETCH(QString, expectedOutput);
    QFETCH(QString, expectedSizing);

    IntegratedToolPage page(IntegratedTools::LayerExport, nullptr, true);
    const QStringList paths = makeDocuments(2);
    page.addPaths(paths, false);
    page.layerOutputEdit->setText(output);
    page.findChild<QCheckBox *>(QStringLiteral("layerTrimTransparency"))->setChecked(trim);
    page.findChild<QComboBox *>(QStringLiteral("layerSizingMode"))->setCurrentIndex(sizingIndex);

    page.startButton->click();
    // The button is disabled for the length of a run, so its return marks the end. The macro keeps
    // the event loop turning, which the page needs to hear from its process.
    QTRY_VERIFY_WITH_TIMEOUT(page.startButton->isEnabled(), 20000);

    const QList<QJsonObject> starts = RunTest::workerStarts(workerLog);
    QCOMPARE(starts.size(), 1);
    const QStringList args = starts.first().value(QStringLiteral("args")).toVariant().toStringList();
    QCOMPARE(args.size(), 2);
    QCOMPARE(args.at(0), QStringLiteral("--job"));
    const QFileInfo job(args.at(1));
    QCOMPARE(job.absolutePath(), QFileInfo(QDir::tempPath()).absoluteFilePath());
    // The name is a fixed prefix, exactly six letters or digits, and the suffix:
    // Folivra-layer-export-aB3dE9.json would match.
    QVERIFY2(QRegularExpression(QStringLiteral("^Folivra-layer-export-[A-Za-z0-9]{6}\\.json$"))
                 .match(job.fileName()).hasMatch(),
             qPrintable(job.fileName()));
    // The job's text can still be checked below because the worker's start record carries a copy
    // of it.
    QVERIFY2(!job.exists(), "the job file outlived its worker");
    QCOMPARE(starts.first().value(QStringLiteral("cwd")).toString(),
             QFileInfo(workerPath).absolutePath());
    // Compared as text, so key order and the lack of spaces count too. For "options set" it ends
    // in "sizingMode":"power2","trimTransparency":false}. All values go into one arg() call, so a
    // percent sign in a path is not taken for a placeholder.
    QCOMPARE(starts.first().value(QStringLiteral("job")).toString(),
             QStringLiteral("{\"files\":[\"%1\",\"%2\"],\"output\":\"%3\",\"sizingMode\":\"%4\","
                            "\"trimTransparency\":%5}")
                 .arg(paths.at(0), paths.at(1), expectedOutput, expectedSizing,
                      trim ? QStringLiteral("true") : QStringLiteral("false")));
}

void LayerExportRunnerTest::whileRunning()
{
    const QString reached = documents->filePath(QStringLiteral("reached"));
    const QString release = documents->filePath(QStringLiteral("release"));
    // The worker reports step 3 of 12, creates the first marker to say so, then waits for the
    // second, which keeps the run open while the page is examined.
    setScript(QStringLiteral("out PROGRESS\t3\t12\t图层 3\ntouch %1\nwaitfile %2\n"
                             "out DONE\t{\"exported\":2,\"skipped\":0,\"failed\":0}\nexit 0")
                  .arg(reached, release));
    IntegratedToolPage page(IntegratedTools::LayerExport, nullptr, true);
    page.addPaths(makeDocuments(2), false);
    // A failing check returns early; the guard still creates the marker, so the worker is not left
    // waiting. Declared after the page, it fires before the page is destroyed.
    const auto releaseWorker = qScopeGuard([release] { QFile(release).open(QIODevice::WriteOnly); });

    page.startButton->click();
    QCOMPARE(RunTest::logLines(page).constLast(),
             QStringLiteral("开始页内直接导出，共 2 个 PSD/PSB；不会打开第二个程序窗口。"));
    QCOMPARE(RunTest::rowStatuses(page), QStringList(2, QStringLiteral("等待导出")));
    QCOMPARE(page.statusLabel->text(), QStringLiteral("正在扫描图层..."));
    // With a minimum of 0 as well, a maximum of 0 makes the bar show a busy indicator, as no total
    // is known yet.
    QCOMPARE(page.progressBar->maximum(), 0);
    QCOMPARE(page.elapsedLabel->text(), QStringLiteral("已用时间：00:00:00"));
    QCOMPARE(page.remainingLabel->text(), QStringLiteral("剩余时间：--:--:--"));
    QVERIFY(!page.startButton->isEnabled());
    QVERIFY(!page.fileList->isEnabled());
    QVERIFY(page.tickTimer->isActive());

    // The worker's own units, not mapped onto documents.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(reached), 20000);
    // Polled because the marker file can appear before the page has read the worker's output.
    QTRY_COMPARE(page.statusLabel->text(), QStringLiteral("图层 3"));
    QCOMPARE(page.progressBar->maximum(), 12);
    QCOMPARE(page.progressBar->value(), 3);

    // A second start while the worker runs does nothing: no second process, no line, no job.
    const QStringList logBefore = RunTest::logLines(page);
    // A click on a disabled button does nothing, so the button is enabled by hand to reach the
    // page's own check.
    page.startButton->setEnabled(true);
    page.startButton->click();
    QCOMPARE(page.findChildren<QProcess *>().size(), 1);
    QCOMPARE(RunTest::logLines(page), logBefore);

    // Once the one worker has ended, every worker that was ever started has written its start.
    QVERIFY(QFile(release).open(QIODevice::WriteOnly));
    // The start button cannot mark the end here, since the test enabled it itself; the file list
    // and the timer do.
    QTRY_VERIFY_WITH_TIMEOUT(page.fileList->isEnabled() && !page.tickTimer->isActive(), 20000);
    QCOMPARE(RunTest::workerStarts(workerLog).size(), 1);
}

// Called after initTestCase but before init, so a row may use workerPath but nothing that init
// creates.
void LayerExportRunnerTest::runEnd_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<bool>("startable");
    QTest::addColumn<QString>("statusText");
    QTest::addColumn<QString>("rowStatus");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<int>("failureLines");

    // One document is reported as failed, yet both rows must end as completed, because the exit
    // code is 0. The angle brackets must reach the log as plain text.
    QTest::newRow("success")
        << QStringLiteral("out PROGRESS\t1\t2\t图层 1\nout LOG\t导出 <layer> 1\n"
                          "out ITEM\tfailed\t{file0}\n"
                          "out DONE\t{\"exported\":2,\"skipped\":1,\"failed\":0}\nexit 0")
        << true << QStringLiteral("处理完成") << QStringLiteral("已完成")
        << QStringList{QStringLiteral("导出 <layer> 1"), QStringLiteral("完成：导出 2，跳过 1，失败 0。")}
        << 0;
    // Only the exit code decides, whatever DONE said.
    QTest::newRow("DONE, then a non-zero exit")
        << QStringLiteral("out DONE\t{\"exported\":2,\"skipped\":0,\"failed\":0}\nexit 5") << true
        << QStringLiteral("导出失败") << QStringLiteral("失败")
        << QStringList{QStringLiteral("完成：导出 2，跳过 0，失败 0。"),
                       QStringLiteral("后台导出异常结束，退出码：5")}
        << 1;
    // The first tab ends the record's name; the one inside the message shows up in the log as two
    // spaces.
    QTest::newRow("ERROR record")
        << QStringLiteral("out ERROR\tno layers\tat all\nerr stack trace\nexit 1") << true
        << QStringLiteral("导出失败") << QStringLiteral("失败")
        << QStringList{QStringLiteral("导出错误：no layers  at all"),
                       QStringLiteral("后台导出异常结束，退出码：1")}
        << 1;
    // A crash carries the signal's number (or on Windows the exception code, written as Windows
    // writes it) as its exit code and is handled once, by "finished".
#ifdef Q_OS_WIN
    const QString crashCode = QStringLiteral("0xC0000005");
#else
    const QString crashCode = QString::number(RunTest::crashExitCode);
#endif
    QTest::newRow("crash")
        << QStringLiteral("out PROGRESS\t1\t2\t图层 1\ncrash") << true
        << QStringLiteral("导出失败") << QStringLiteral("失败")
        << QStringList{QStringLiteral("后台导出异常结束，退出码：%1").arg(crashCode)} << 1;
    // A program that cannot be started is named; it has no exit code to show.
    QTest::newRow("cannot be started")
        << QString() << false << QStringLiteral("导出失败") << QStringLiteral("失败")
        << QStringList{cannotStartLine()} << 1;
}

void LayerExportRunnerTest::runEnd()
{
    QFETCH(QString, script);
    QFETCH(bool, startable);
    QFETCH(QString, statusText);
    QFETCH(QString, rowStatus);
    QFETCH(QStringList, lines);
    QFETCH(int, failureLines);

    if (startable) {
        setScript(script);
    } else {
        // The file exists, so this is not the missing-worker case, but it is plain text without
        // execute permission and cannot be launched.
        QFile::remove(workerPath);
        QFile worker(workerPath);
        QVERIFY(worker.open(QIODevice::WriteOnly));
        worker.write("not a program\n");
        worker.close();
        QVERIFY(QFile::setPermissions(workerPath, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    }
    IntegratedToolPage page(IntegratedTools::LayerExport, nullptr, true);
    page.addPaths(makeDocuments(2), false);
    page.startButton->click();
    QTRY_VERIFY_WITH_TIMEOUT(page.startButton->isEnabled(), 20000);

    QCOMPARE(page.statusLabel->text(), statusText);
    QCOMPARE(RunTest::rowStatuses(page), QStringList(2, rowStatus));
    const QStringList log = RunTest::logLines(page);
    // Other log lines may stand between the expected ones. A match at index 4 makes the next
    // search begin at 5, so order matters and a line expected twice must occur twice.
    qsizetype from = 0;
    for (const QString &line : std::as_const(lines)) {
        const qsizetype at = log.indexOf(line, from);
        QVERIFY2(at >= 0, qPrintable(QStringLiteral("missing or out of order: \"%1\"\nlog:\n%2")
                                         .arg(line, log.join(QLatin1Char('\n')))));
        from = at + 1;
    }
    // Both kinds of failure line are counted together, so a run that reports its end twice is
    // caught.
    const auto failures = std::count_if(log.cbegin(), log.cend(), [](const QString &line) {
        return line.startsWith(QStringLiteral("后台导出异常结束"))
            || line.startsWith(QStringLiteral("后台导出程序无法启动"));
    });
    QCOMPARE(int(failures), failureLines);
    if (failureLines == 0) {
        QCOMPARE(page.progressBar->value(), page.progressBar->maximum());
        QCOMPARE(page.remainingLabel->text(), QStringLiteral("剩余时间：00:00:00"));
    }
    QVERIFY(page.fileList->isEnabled());
    QVERIFY(!page.tickTimer->isActive());
    QTest::qWait(50); // a late notification of the ended worker changes nothing
    QCOMPARE(RunTest::logLines(page), log);
}

void LayerExportRunnerTest::missingWorker()
{
    QFile::remove(workerPath);
    IntegratedToolPage page(IntegratedTools::LayerExport, nullptr, true);
    page.addPaths(makeDocuments(1), false);
    const QString log = page.logView->toPlainText();
    // Must exist before the click, because the message box is opened and answered during it.
    RunTest::MessageBoxAnswerer answerer;
    page.startButton->click();

    QCOMPARE(answerer.seen.size(), 1);
    QCOMPARE(answerer.seen.first().title, QStringLiteral("无法开始导出"));
    QCOMPARE(answerer.seen.first().text, QStringLiteral("后台导出组件不存在：%1").arg(workerPath));
    QCOMPARE(answerer.seen.first().icon, QMessageBox::Warning);
    QCOMPARE(page.logView->toPlainText(), log);
    QVERIFY(page.startButton->isEnabled());
    // The row keeps its status from before the click, not the waiting-for-export status that a
    // started run sets.
    QCOMPARE(RunTest::rowStatuses(page), QStringList{QStringLiteral("等待处理")});
}

void LayerExportRunnerTest::jobFileCannotBeWritten()
{
    // An ordinary file used as the temporary folder: nothing can be created inside it.
    const QString notAFolder = RunTest::makeFile(documents->path(), QStringLiteral("tmp"), 1);
    IntegratedToolPage page(IntegratedTools::LayerExport, nullptr, true);
    page.addPaths(makeDocuments(1), false);
    const QString log = page.logView->toPlainText();
    qputenv(TestSupport::temporaryFolderVariable(), QFile::encodeName(notAFolder));
    RunTest::MessageBoxAnswerer answerer;
    page.startButton->click();

    QCOMPARE(answerer.seen.size(), 1);
    QCOMPARE(answerer.seen.first().title, QStringLiteral("无法开始导出"));
    QCOMPARE(answerer.seen.first().text, QStringLiteral("无法创建临时导出任务文件。"));
    QCOMPARE(page.logView->toPlainText(), log);
    QCOMPARE(page.statusLabel->text(), QStringLiteral("就绪"));
    QVERIFY(page.startButton->isEnabled());
    QVERIFY(!page.tickTimer->isActive());
    // Gives a worker started by mistake time to record its start before the log is read.
    QTest::qWait(50);
    QVERIFY(RunTest::workerStarts(workerLog).isEmpty());
}

// Newer Qt versions report a start that fails for want of pipes or of the working directory while
// the process is still "Starting", and send no "finished" after it. Played here on a worker that
// has not been seen to start yet: the run ends at once as a failed start.
void LayerExportRunnerTest::failedStartReportedWhileStarting()
{
    const QString release = documents->filePath(QStringLiteral("release"));
    setScript(QStringLiteral("waitfile %1\nout DONE\t{\"exported\":2,\"skipped\":0,\"failed\":0}\n"
                             "exit 0")
                  .arg(release));
    IntegratedToolPage page(IntegratedTools::LayerExport, nullptr, true);
    const auto releaseWorker = qScopeGuard([release] { QFile(release).open(QIODevice::WriteOnly); });
    page.addPaths(makeDocuments(2), false);
    page.startButton->click();

    auto *process = page.findChild<QProcess *>();
    QVERIFY(process);
    if (process->state() != QProcess::Starting)
        QSKIP("on this platform a start is over when start() returns");
    // The page's handlers run inside this emit, so the checks below need no polling.
    emit process->errorOccurred(QProcess::FailedToStart);

    QVERIFY(page.startButton->isEnabled());
    QVERIFY(!page.tickTimer->isActive());
    QCOMPARE(page.statusLabel->text(), QStringLiteral("导出失败"));
    QCOMPARE(RunTest::rowStatuses(page), QStringList(2, QStringLiteral("失败")));
    const QStringList log = RunTest::logLines(page);
    QCOMPARE(log.constLast(), cannotStartLine());
    // Leaves time for late signals from the real process, which must not add a line.
    QTest::qWait(200);
    QCOMPARE(RunTest::logLines(page), log);
}

QTEST_MAIN(LayerExportRunnerTest)
#include "tst_layerexportrunner.moc"
