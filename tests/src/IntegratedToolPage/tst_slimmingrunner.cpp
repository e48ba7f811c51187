// The slimming batch runner against a stand-in worker: how the list is cut into batches, the
// confirmation and warning before large runs, the job files, and the run's end when a job file
// cannot be written or the worker is missing.

#include "FolivraVersion.h"
#include "IntegratedToolPage.h"
#include "Localisation.h"
#include "PageTestSupport.h"
#include "RunTestSupport.h"
#include "ToolDropTree.h"

#include <QCheckBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// Typed as qint64 so that products such as 20 * GiB are computed in 64 bits; an int would overflow
// from 2 GiB on.
constexpr qint64 KiB = 1024;
constexpr qint64 MiB = 1024 * KiB;
constexpr qint64 GiB = 1024 * MiB;

// Expected texts format sizes through the size locale instead of spelling them out, with two
// decimals and binary units.
QString sizeText(qint64 bytes)
{
    return sizeLocale().formattedDataSize(bytes, 2, QLocale::DataSizeIecFormat);
}

// `count` sizes of `size` bytes each.
QList<qint64> repeated(int count, qint64 size)
{
    // The parentheses matter: QList<qint64>{count, size} would be a list of two elements, not
    // `count` copies.
    return QList<qint64>(count, size);
}

// Records, each time the page creates a worker process, the status line and the deep-clean
// option's state, and can toggle the option or run an action at the first creation.
class BatchWatcher : public QObject
{
public:
    // Create the watcher after the page and before the click that starts a run, or the first
    // worker processes go unrecorded. Having no parent, it is not itself a child of the page.
    explicit BatchWatcher(IntegratedToolPage *page) : page(page) { page->installEventFilter(this); }

    // One entry per process, in order of creation. Its length also tells the first creation from
    // the later ones.
    QStringList statusTexts;
    std::function<void()> atFirstBatch;

protected:
    // Qt sends ChildAdded synchronously while the child is still being constructed, so the status
    // line is read at the very moment the page creates the process. At that point the child can be
    // asked for isWidgetType(), but a cast to its final class would not work yet.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The page's only non-widget children created during a run are its worker processes.
        if (watched == page && event->type() == QEvent::ChildAdded) {
            QObject *child = static_cast<QChildEvent *>(event)->child();
            if (!child->isWidgetType()) {
                statusTexts << page->statusLabel->text();
                // The text was appended just above, so a size of 1 means the first creation and
                // the hook runs once per watcher. It runs inside the page's own start of the
                // batch, before control returns there.
                if (statusTexts.size() == 1 && atFirstBatch)
                    atFirstBatch();
            }
        }
        // Nothing is filtered out: the page still handles the event itself.
        return false;
    }

private:
    IntegratedToolPage *page;
};

} // namespace

// Qt Test runs the private slots in declaration order and calls init() and cleanup() around every
// data row. The rows share the worker log and the environment, so a case that changes either
// relies on those two, or on a scope guard, to put things back.
class SlimmingRunnerTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void batchesAndQuestions_data();
    void batchesAndQuestions();
    void batchesSpreadOverWorkers_data();
    void batchesSpreadOverWorkers();
    void questionAndWarningTexts();
    void decliningChangesNothing_data();
    void decliningChangesNothing();
    void deepCleanIsReadPerBatch_data();
    void deepCleanIsReadPerBatch();
    void jobFileAndCommandLine();
    void jobFileCannotBeWritten_data();
    void jobFileCannotBeWritten();
    void missingWorker();

private:
    // `prefix` keeps the names apart when one test makes several sets in the same folder:
    // "doc000.psd" and "more000.psd" can coexist.
    QStringList makeDocuments(const QList<qint64> &sizes, const QString &prefix = QStringLiteral("doc"));
    void waitForSummary(const IntegratedToolPage &page);

    TestSupport::Sandbox sandbox;
    QString workerLog;
    QString workerPath;
    std::unique_ptr<QTemporaryDir> documents;
    // Value of the temporary folder variable before any case changes it; null when the variable
    // was not set at all.
    QByteArray savedTmpDir;
};

void SlimmingRunnerTest::initTestCase()
{
    // These cases script the stand-in's starts in order and count its starts: one batch at a
    // time, as the machine with a single core runs them (several at once start in any order).
    qputenv("FOLIVRA_SLIMMING_PROCESSES", "1");
    QVERIFY(sandbox.enter());
    PageTest::setLanguage(QStringLiteral("zh_CN"));
    QCoreApplication::setApplicationVersion(QStringLiteral(FOLIVRA_VERSION));
    // workerPath and workerLog get their values here, so the program can be installed at
    // workerPath only afterwards.
    RunTest::useStandInSlimmingWorker(sandbox, workerPath, workerLog);
    QVERIFY(RunTest::installProgram(QStringLiteral(FAKE_REPORT_WORKER), workerPath));
    // Read after the sandbox is entered, so that cleanup() returns to the value in force inside
    // it.
    savedTmpDir = qgetenv(TestSupport::temporaryFolderVariable());
}

void SlimmingRunnerTest::init()
{
    PageTest::setLanguage(QStringLiteral("zh_CN"));
    // The log holds the starts of all runs since it was last removed. Without this, a row would
    // also count the batches of the row before.
    QFile::remove(workerLog);
    qunsetenv("FOLIVRA_FAKE_WORKER_SCRIPT");
    documents = std::make_unique<QTemporaryDir>();
    QVERIFY(documents->isValid());
}

void SlimmingRunnerTest::cleanup()
{
    // isNull() rather than isEmpty(): a variable that was unset must be unset again, not set to an
    // empty string. cleanup() also runs after a failed check, so a broken temporary folder cannot
    // reach the next init(), which needs a working one for its QTemporaryDir.
    if (savedTmpDir.isNull())
        qunsetenv(TestSupport::temporaryFolderVariable());
    else
        qputenv(TestSupport::temporaryFolderVariable(), savedTmpDir);
    documents.reset();
}

QStringList SlimmingRunnerTest::makeDocuments(const QList<qint64> &sizes, const QString &prefix)
{
    QStringList paths;
    for (int i = 0; i < sizes.size(); ++i) {
        // The index is padded to three digits, so 7 becomes "doc007.psd" and sorting by name would
        // give the list order too.
        paths << RunTest::makeFile(documents->path(),
                                   QStringLiteral("%1%2.psd").arg(prefix).arg(i, 3, 10, QLatin1Char('0')),
                                   sizes.at(i));
    }
    return paths;
}

void SlimmingRunnerTest::waitForSummary(const IntegratedToolPage &page)
{
    // The summary is the last line a run logs, so it marks the end of the run. The macro keeps
    // processing events while it waits, which the worker processes and the page's timer need to
    // make progress.
    QTRY_VERIFY_WITH_TIMEOUT(
        RunTest::logLines(page).constLast().startsWith(QStringLiteral("瘦身任务结束：")), 60000);
}

void SlimmingRunnerTest::batchesAndQuestions_data()
{
    QTest::addColumn<QList<qint64>>("sizes");
    QTest::addColumn<QStringList>("boxTitles");
    QTest::addColumn<QList<int>>("batches");

    const QString question = QStringLiteral("大批量 PSD/PSB 处理确认");
    const QString warning = QStringLiteral("超大 PSD/PSB 文件提示");
    // 199 documents of 100 MiB and one that brings the total to exactly 20 GiB.
    const QList<qint64> twentyGiB = repeated(199, 100 * MiB) << 20 * GiB - 199 * 100 * MiB;
    // 199 documents of 100 MiB are 19900 MiB, so the last one has 580 MiB to reach 20480 MiB. One
    // more byte crosses the total limit while the count stays at 200, and no document comes near 4
    // GiB, so the question can only come from the total.
    QList<qint64> twentyGiBAndAByte = twentyGiB;
    twentyGiBAndAByte.last() += 1;
    QList<qint64> manyWithOneLarge = repeated(201, KiB);
    // Index 30 is the 31st document. The first 20 fill a batch, the next 10 are cut short by the
    // large one, it runs alone, and the remaining 170 make eight batches of 20 and one of 10.
    manyWithOneLarge[30] = 5 * GiB;

    // This row and the next enclose the batch limit: the 21st document opens a second batch.
    QTest::newRow("20 documents") << repeated(20, KiB) << QStringList() << QList<int>{20};
    QTest::newRow("21 documents") << repeated(21, KiB) << QStringList() << QList<int>{20, 1};
    QTest::newRow("200 documents, 20 GiB")
        << twentyGiB << QStringList() << QList<int>(10, 20);
    // QList<int>(10, 20) is ten batches of 20, and the appended 1 is the 201st document. The total
    // is only 201 KiB, so here the count alone raises the question.
    QTest::newRow("201 documents")
        << repeated(201, KiB) << QStringList{question} << (QList<int>(10, 20) << 1);
    QTest::newRow("200 documents, 20 GiB and a byte")
        << twentyGiBAndAByte << QStringList{question} << QList<int>(10, 20);
    // The limit is exclusive: a document of exactly 4 GiB neither warns nor splits the list.
    QTest::newRow("exactly 4 GiB shares its batch")
        << QList<qint64>{KiB, KiB, 4 * GiB, KiB, KiB} << QStringList() << QList<int>{5};
    // The large document closes the batch before it and opens none for those after it, so five
    // documents become 2, 1 and 2 although they would fit into one batch.
    QTest::newRow("a byte over 4 GiB runs alone")
        << QList<qint64>{KiB, KiB, 4 * GiB + 1, KiB, KiB} << QStringList{warning}
        << QList<int>{2, 1, 2};
    QTest::newRow("1 MB, 5 GiB, 1 MB")
        << QList<qint64>{1000 * 1000, 5 * GiB, 1000 * 1000} << QStringList{warning}
        << QList<int>{1, 1, 1};
    // With nothing before the large document no empty batch may appear; the 25 after it are cut
    // into 20 and 5.
    QTest::newRow("very large at the head")
        << (QList<qint64>{5 * GiB} << repeated(25, KiB)) << QStringList{warning}
        << QList<int>{1, 20, 5};
    // Both boxes: the question first.
    QTest::newRow("201 documents, one very large")
        << manyWithOneLarge << QStringList{question, warning}
        << (QList<int>{20, 10, 1} << QList<int>(8, 20) << 10);
}

void SlimmingRunnerTest::batchesAndQuestions()
{
    QFETCH(QList<qint64>, sizes);
    QFETCH(QStringList, boxTitles);
    QFETCH(QList<int>, batches);

    const QStringList paths = makeDocuments(sizes);
    IntegratedToolPage page(IntegratedTools::PsdSlim, nullptr, true);
    page.addPaths(paths, false);
    // The later checks compare with `paths`, so the page must hold the documents in exactly this
    // order.
    QCOMPARE(page.selectedPaths, paths);
    BatchWatcher watcher(&page);
    // Must exist before the click, since the boxes open during it. With no answers set it lets the
    // run go on, and it records what each box showed.
    RunTest::MessageBoxAnswerer answerer;

    page.startButton->click();
    waitForSummary(page);

    QStringList seenTitles;
    for (const RunTest::SeenBox &box : std::as_const(answerer.seen))
        seenTitles << box.title;
    // Compares order as well as content, so an extra box or the warning before the question fails
    // too.
    QCOMPARE(seenTitles, boxTitles);

    // The stand-in worker records the job of every start: one start per batch, the documents
    // in list order.
    const QList<QJsonObject> starts = RunTest::workerStarts(workerLog);
    QList<int> startedBatches;
    QStringList handedOver;
    for (const QJsonObject &start : starts) {
        const QStringList files = RunTest::jobFiles(start);
        startedBatches << int(files.size());
        handedOver << files;
    }
    QCOMPARE(startedBatches, batches);
    // The batches joined together must equal the list: no document lost, handed over twice or
    // moved.
    QCOMPARE(handedOver, paths);

    // Every batch announces itself with its range and the batch size of 20, also a batch of
    // one very large document.
    QStringList expectedStatus;
    QStringList expectedLog;
    // Ranges count from 1 and include both ends: batches of 20 and 1 read 1-20 and 21-21.
    int first = 1;
    for (int length : std::as_const(batches)) {
        const int last = first + length - 1;
        expectedStatus << QStringLiteral("正在处理第 %1-%2 项（每批 20 项）").arg(first).arg(last);
        expectedLog << QStringLiteral("开始瘦身批次：第 %1-%2 项，共 %3 项。")
                           .arg(first).arg(last).arg(paths.size());
        first = last + 1;
    }
    // The watcher adds one text per process, so this also checks that each batch creates exactly
    // one, with the status line already updated by then.
    QCOMPARE(watcher.statusTexts, expectedStatus);
    QCOMPARE(RunTest::logLinesStartingWith(page, QStringLiteral("开始瘦身批次")), expectedLog);

    QCOMPARE(RunTest::rowStatuses(page), QStringList(paths.size(), QStringLiteral("已完成")));
    QCOMPARE(page.statusLabel->text(), QStringLiteral("处理完成"));
    // Each document is worth 100 steps of the bar, so 21 documents give a maximum of 2100.
    QCOMPARE(page.progressBar->maximum(), int(paths.size()) * 100);
    QCOMPARE(page.progressBar->value(), int(paths.size()) * 100);
    QVERIFY(page.startButton->isEnabled());
    QVERIFY(!page.tickTimer->isActive());
}

void SlimmingRunnerTest::batchesSpreadOverWorkers_data()
{
    QTest::addColumn<int>("processes");
    QTest::addColumn<QList<qint64>>("sizes");
    // Expected batch lengths in list order, whatever order the workers start in.
    QTest::addColumn<QList<int>>("batches");

    // Cut 20 at a time these would be 20 + 4, 20 + 20 + 5, 20 + 20 + 10 and a single batch:
    // one worker would idle for most of the run.
    QTest::newRow("24 on 2") << 2 << repeated(24, KiB) << QList<int>{12, 12};
    QTest::newRow("45 on 3") << 3 << repeated(45, KiB) << QList<int>{15, 15, 15};
    // Two full batches already keep both workers busy, so there is nothing to spread.
    QTest::newRow("40 on 2") << 2 << repeated(40, KiB) << QList<int>{20, 20};
    // A round of full batches, then the rest spread.
    QTest::newRow("50 on 2") << 2 << repeated(50, KiB) << QList<int>{20, 20, 5, 5};
    // More workers than documents: each document gets a batch of its own and the other five
    // workers get none.
    QTest::newRow("3 on 8") << 8 << repeated(3, KiB) << QList<int>{1, 1, 1};
    // By weight: a 1 GiB document takes the share of the eleven small ones after it.
    QTest::newRow("1 GiB first, 11 small, on 2")
        << 2 << (QList<qint64>{GiB} << repeated(11, KiB)) << QList<int>{1, 11};
    // By count both 512 MiB documents would go to the first batch.
    QTest::newRow("two of 512 MiB among small ones, on 2")
        << 2 << (QList<qint64>{512 * MiB} << repeated(3, KiB) << 512 * MiB << repeated(5, KiB))
        << QList<int>{4, 6};
    // Never more than 20 in a batch, whatever the weights.
    QTest::newRow("1 GiB last, 30 small, on 2")
        << 2 << (repeated(30, KiB) << GiB) << QList<int>{20, 11};
    // A very large document runs alone; the documents on each side are spread on their own.
    QTest::newRow("very large in the middle, on 2")
        << 2 << (repeated(10, KiB) << 5 * GiB << repeated(7, KiB)) << QList<int>{5, 5, 1, 4, 3};
}

// The batches as the stand-in worker's starts show them: several batches start at once and in any
// order, so each is placed by its first document.
void SlimmingRunnerTest::batchesSpreadOverWorkers()
{
    QFETCH(int, processes);
    QFETCH(QList<qint64>, sizes);
    QFETCH(QList<int>, batches);

    // Set before the page is made and the run starts. The guard below puts back the single process
    // even when a failed check leaves the test early; the other cases depend on it.
    qputenv("FOLIVRA_SLIMMING_PROCESSES", QByteArray::number(processes));
    const auto restore = qScopeGuard([] { qputenv("FOLIVRA_SLIMMING_PROCESSES", "1"); });
    const QStringList paths = makeDocuments(sizes);
    IntegratedToolPage page(IntegratedTools::PsdSlim, nullptr, true);
    page.addPaths(paths, false);
    RunTest::MessageBoxAnswerer answerer;
    page.startButton->click();
    waitForSummary(page);

    // QMap iterates in key order, so keying by the first document's position restores the list
    // order. For 24 documents on 2 workers the keys are 0 and 12, whichever starts first.
    QMap<qsizetype, QStringList> byFirst;
    for (const QJsonObject &start : RunTest::workerStarts(workerLog)) {
        const QStringList files = RunTest::jobFiles(start);
        // constFirst() below needs a non-empty list.
        QVERIFY(!files.isEmpty());
        byFirst.insert(paths.indexOf(files.constFirst()), files);
    }
    QList<int> startedBatches;
    QStringList handedOver;
    for (const QStringList &files : std::as_const(byFirst)) {
        startedBatches << int(files.size());
        handedOver << files;
    }
    QCOMPARE(startedBatches, batches);
    QCOMPARE(handedOver, paths);

    // Started in list order, each announced with its own range.
    QStringList expectedLog;
    int first = 1;
    for (int length : std::as_const(batches)) {
        expectedLog << QStringLiteral("开始瘦身批次：第 %1-%2 项，共 %3 项。")
                           .arg(first).arg(first + length - 1).arg(paths.size());
        first += length;
    }
    QCOMPARE(RunTest::logLinesStartingWith(page, QStringLiteral("开始瘦身批次")), expectedLog);
    QCOMPARE(RunTest::rowStatuses(page), QStringList(paths.size(), QStringLiteral("已完成")));
    QCOMPARE(page.progressBar->value(), int(paths.size()) * 100);
}

void SlimmingRunnerTest::questionAndWarningTexts()
{
    QList<qint64> sizes = repeated(201, KiB);
    sizes[5] = 5 * GiB;
    // One of the 201 small documents was replaced by the large one, which leaves 200 of 1 KiB. At
    // about 5 GiB the total is far below 20 GiB, so the question comes from the count.
    const qint64 total = 200 * KiB + 5 * GiB;
    IntegratedToolPage page(IntegratedTools::PsdSlim, nullptr, true);
    page.addPaths(makeDocuments(sizes), false);
    RunTest::MessageBoxAnswerer answerer;

    page.startButton->click();
    waitForSummary(page);

    QCOMPARE(answerer.seen.size(), 2);
    const RunTest::SeenBox &question = answerer.seen.at(0);
    QCOMPARE(question.title, QStringLiteral("大批量 PSD/PSB 处理确认"));
    QCOMPARE(question.text,
             QStringLiteral("已选择 201 个文件（%1）。为了避免长队列导致后台解析器内存持续增长，程序会每 20 个文件自动完成一个安全批次并重启后台组件。\n\n处理期间，每个文件所在目录必须保留可用临时空间，且单个 PSD/PSB 的解析可能占用数倍于文件大小的内存。不会覆盖未经结构校验的文件。是否继续？")
                 .arg(sizeText(total)));
    QCOMPARE(question.icon, QMessageBox::Question);
    QCOMPARE(question.buttons, QMessageBox::Yes | QMessageBox::No);
    QCOMPARE(question.defaultButton, QMessageBox::Yes);

    // The warning names the 4 GiB limit, not the 5 GiB of the document that raised it.
    const RunTest::SeenBox &warning = answerer.seen.at(1);
    QCOMPARE(warning.title, QStringLiteral("超大 PSD/PSB 文件提示"));
    QCOMPARE(warning.text,
             QStringLiteral("队列中包含大于 %1 的单个文件。该文件会在独立安全批次中处理，需要足够的磁盘临时空间与可用内存；内存不足、文件被占用或格式不受支持时，该项会标记为失败，其余文件将继续处理。是否继续？")
                 .arg(sizeText(4 * GiB)));
    QCOMPARE(warning.icon, QMessageBox::Warning);
    QCOMPARE(warning.buttons, QMessageBox::Yes | QMessageBox::No);
    QCOMPARE(warning.defaultButton, QMessageBox::Yes);
}

void SlimmingRunnerTest::decliningChangesNothing_data()
{
    QTest::addColumn<QList<qint64>>("sizes");
    QTest::addColumn<QList<QMessageBox::StandardButton>>("answers");
    QTest::addColumn<int>("boxes");

    QList<qint64> many = repeated(201, KiB);
    QList<qint64> manyWithOneLarge = many;
    manyWithOneLarge[7] = 5 * GiB;
    QTest::newRow("question declined") << many << QList{QMessageBox::No} << 1;
    // Cancel is not among the buttons the box offers; it stands for closing the box, which must
    // count as a refusal.
    QTest::newRow("question closed") << many << QList{QMessageBox::Cancel} << 1;
    // Two documents are too few for the question, so the single answer goes to the warning.
    QTest::newRow("warning declined")
        << QList<qint64>{KiB, 5 * GiB} << QList{QMessageBox::No} << 1;
    QTest::newRow("question accepted, warning declined")
        << manyWithOneLarge << QList{QMessageBox::Yes, QMessageBox::No} << 2;
}

void SlimmingRunnerTest::decliningChangesNothing()
{
    QFETCH(QList<qint64>, sizes);
    QFETCH(QList<QMessageBox::StandardButton>, answers);
    QFETCH(int, boxes);

    // A finished run first, so that rows, labels, log and counters hold something to keep.
    IntegratedToolPage page(IntegratedTools::PsdSlim, nullptr, true);
    page.addPaths(makeDocuments(repeated(3, KiB)), false);
    {
        // The block ends the first answerer before the second is created, so the boxes counted
        // later belong to the declined run alone.
        RunTest::MessageBoxAnswerer answerer;
        page.startButton->click();
        waitForSummary(page);
    }
    page.addPaths(makeDocuments(sizes, QStringLiteral("more")), false);
    // Drops the starts of the finished run, so that any entry found later can only come from the
    // declined one.
    QFile::remove(workerLog);

    // Taken after the documents were added, so that the comparisons below cover the click and
    // nothing else.
    const QString log = page.logView->toPlainText();
    const QStringList statuses = RunTest::rowStatuses(page);
    const QString status = page.statusLabel->text();
    const QString elapsed = page.elapsedLabel->text();
    const QString remaining = page.remainingLabel->text();
    const int value = page.progressBar->value();
    const int maximum = page.progressBar->maximum();

    RunTest::MessageBoxAnswerer answerer;
    answerer.answers = answers;
    page.startButton->click();

    QCOMPARE(answerer.seen.size(), boxes);
    QCOMPARE(page.logView->toPlainText(), log);
    QCOMPARE(RunTest::rowStatuses(page), statuses);
    QCOMPARE(page.statusLabel->text(), status);
    QCOMPARE(page.elapsedLabel->text(), elapsed);
    QCOMPARE(page.remainingLabel->text(), remaining);
    QCOMPARE(page.progressBar->value(), value);
    QCOMPARE(page.progressBar->maximum(), maximum);
    QVERIFY(page.startButton->isEnabled());
    QVERIFY(page.fileList->isEnabled());
    QVERIFY(!page.tickTimer->isActive());
    // Gives the event loop time to run, so that a worker started with a delay would still show up
    // in the log.
    QTest::qWait(50);
    QVERIFY(RunTest::workerStarts(workerLog).isEmpty());

    // The earlier run's totals are untouched: a run started now counts from zero again.
    QFile::remove(workerLog);
    // Removes the finished and the declined documents, leaving the two added next as the whole
    // run.
    page.clearFileList();
    page.addPaths(makeDocuments(repeated(2, KiB), QStringLiteral("again")), false);
    page.startButton->click();
    waitForSummary(page);
    // Totals carried over from the first run would give 5 completed documents here, its 3 and
    // these 2.
    QVERIFY(RunTest::logLines(page).constLast().startsWith(
        QStringLiteral("瘦身任务结束：完成 2 项，失败 0 项，")));
}

void SlimmingRunnerTest::deepCleanIsReadPerBatch_data()
{
    QTest::addColumn<bool>("checkedAtStart");
    QTest::newRow("switched on during the run") << false;
    QTest::newRow("switched off during the run") << true;
}

void SlimmingRunnerTest::deepCleanIsReadPerBatch()
{
    QFETCH(bool, checkedAtStart);
    IntegratedToolPage page(IntegratedTools::PsdSlim, nullptr, true);
    auto *deep = page.findChild<QCheckBox *>(QStringLiteral("psdDeepClean"));
    QVERIFY(deep);
    deep->setChecked(checkedAtStart);
    // 45 documents give three batches of 20, 20 and 5: one before the option changes and two after
    // it.
    page.addPaths(makeDocuments(repeated(45, KiB)), false);
    BatchWatcher watcher(&page);
    // The first batch's job is written before its process is created.
    watcher.atFirstBatch = [deep] { deep->toggle(); };

    page.startButton->click();
    waitForSummary(page);

    QList<bool> deepPerBatch;
    for (const QJsonObject &start : RunTest::workerStarts(workerLog))
        deepPerBatch << RunTest::jobOf(start).value(QStringLiteral("deep")).toBool();
    // The first job keeps the state at the click, and both later ones follow the toggle. Reading
    // the option once per run would give three equal values.
    QCOMPARE(deepPerBatch, (QList<bool>{checkedAtStart, !checkedAtStart, !checkedAtStart}));
    // The opening log line reports the state at the click; the later toggle does not alter it.
    QCOMPARE(RunTest::logLines(page).at(1),
             QStringLiteral("开始无 Photoshop 安全瘦身，共 45 个文件；深度清理：%1。")
                 .arg(checkedAtStart ? QStringLiteral("开启") : QStringLiteral("关闭")));
}

void SlimmingRunnerTest::jobFileAndCommandLine()
{
    // The third name brings an accented letter, an ampersand, spaces and single quotes. It must
    // come through the job file unchanged, and none of these needs an escape in JSON, so the
    // expected text below can take the paths as they are.
    const QStringList paths = makeDocuments(repeated(2, KiB))
                              << RunTest::makeFile(documents->path(), QStringLiteral("é &amp; 'b'.psd"), KiB);
    IntegratedToolPage page(IntegratedTools::PsdSlim, nullptr, true);
    page.addPaths(paths, false);
    page.startButton->click();
    waitForSummary(page);

    const QList<QJsonObject> starts = RunTest::workerStarts(workerLog);
    QCOMPARE(starts.size(), 1);
    const QJsonObject start = starts.first();
    const QStringList args = start.value(QStringLiteral("args")).toVariant().toStringList();
    // The command line carries only the option and the job file's path; the documents are named
    // inside the file, which keeps its length independent of the batch.
    QCOMPARE(args.size(), 2);
    QCOMPARE(args.at(0), QStringLiteral("--job"));
    const QFileInfo job(args.at(1));
    QCOMPARE(job.absolutePath(), QFileInfo(QDir::tempPath()).absoluteFilePath());
    // The six characters before the extension differ from file to file, so only their form can be
    // checked.
    QVERIFY2(QRegularExpression(QStringLiteral("^Folivra-zuv-evir-[A-Za-z0-9]{6}\\.json$"))
                 .match(job.fileName()).hasMatch(),
             qPrintable(job.fileName()));
    QVERIFY2(!job.exists(), "the job file outlived its worker");
    QCOMPARE(start.value(QStringLiteral("cwd")).toString(),
             QFileInfo(workerPath).absolutePath());

    // Compact, keys in order, non-ASCII as plain UTF-8, no line end.
    QCOMPARE(start.value(QStringLiteral("job")).toString(),
             QStringLiteral("{\"deep\":false,\"files\":[\"%1\",\"%2\",\"%3\"]}")
                 .arg(paths.at(0), paths.at(1), paths.at(2)));
}

void SlimmingRunnerTest::jobFileCannotBeWritten_data()
{
    QTest::addColumn<int>("documentCount");
    QTest::addColumn<bool>("failFromTheStart");
    // Starts that reach the worker: none if the first job file fails, one if the second does.
    QTest::addColumn<int>("workerStartCount");
    QTest::addColumn<QStringList>("statuses");
    // Keeps a %1 for the saved size, which the test fills in.
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QString>("status");

    QTest::newRow("first batch") << 5 << true << 0 << QStringList(5, QStringLiteral("未开始"))
                                 << QStringLiteral("瘦身任务结束：完成 0 项，失败 5 项，累计节省 %1。")
                                 << QStringLiteral("处理完成，5 项失败");
    // The batch that cannot start counts as failed, the earlier one as reported, and the
    // dropped rest not at all.
    QTest::newRow("second batch")
        << 45 << false << 1
        << (QStringList(20, QStringLiteral("已完成")) << QStringList(20, QStringLiteral("未开始"))
                                                     << QStringList(5, QStringLiteral("等待处理")))
        << QStringLiteral("瘦身任务结束：完成 20 项，失败 20 项，累计节省 %1。")
        << QStringLiteral("处理完成，20 项失败");
}

void SlimmingRunnerTest::jobFileCannotBeWritten()
{
    QFETCH(int, documentCount);
    QFETCH(bool, failFromTheStart);
    QFETCH(int, workerStartCount);
    QFETCH(QStringList, statuses);
    QFETCH(QString, summary);
    QFETCH(QString, status);

    // A temporary folder that is a regular file: no job file can be created in it.
    const QString notAFolder = RunTest::makeFile(documents->path(), QStringLiteral("tmp"), 1);
    IntegratedToolPage page(IntegratedTools::PsdSlim, nullptr, true);
    page.addPaths(makeDocuments(repeated(documentCount, KiB)), false);
    BatchWatcher watcher(&page);
    // The path points at an existing regular file. encodeName() turns it into the bytes the system
    // uses for file names, as an environment variable needs.
    const auto breakTemporaryFolder = [notAFolder] {
        qputenv(TestSupport::temporaryFolderVariable(), QFile::encodeName(notAFolder));
    };
    // Either the folder is unusable before the click, or it breaks when the first process is
    // created. By then the first job file exists, so that batch completes and the second one
    // fails.
    if (failFromTheStart)
        breakTemporaryFolder();
    else
        watcher.atFirstBatch = breakTemporaryFolder;
    RunTest::MessageBoxAnswerer answerer;

    page.startButton->click();
    waitForSummary(page);

    // One box for the whole run: after the failure the remaining batches are dropped, not tried
    // one by one.
    QCOMPARE(answerer.seen.size(), 1);
    QCOMPARE(answerer.seen.first().title, QStringLiteral("无法继续处理"));
    QCOMPARE(answerer.seen.first().text, QStringLiteral("无法创建瘦身任务临时文件，剩余文件未被修改。"));
    QCOMPARE(answerer.seen.first().icon, QMessageBox::Warning);
    QCOMPARE(RunTest::workerStarts(workerLog).size(), workerStartCount);
    QCOMPARE(RunTest::rowStatuses(page), statuses);
    // Nothing is saved in either row, as the 20 documents completed in the second one add no
    // savings.
    QCOMPARE(RunTest::logLines(page).constLast(), summary.arg(sizeText(0)));
    QCOMPARE(page.statusLabel->text(), status);
    QVERIFY(page.startButton->isEnabled());
    QVERIFY(!page.tickTimer->isActive());
}

void SlimmingRunnerTest::missingWorker()
{
    // A named local, so that it lasts until the end of the test; a temporary would be gone before
    // the page is used.
    const RunTest::NoSlimmingWorker noWorker(QStringLiteral(FAKE_REPORT_WORKER));
    QVERIFY(noWorker.isValid());

    IntegratedToolPage page(IntegratedTools::PsdSlim, nullptr, true);
    page.addPaths(makeDocuments(repeated(2, KiB)), false);
    const QString log = page.logView->toPlainText();
    RunTest::MessageBoxAnswerer answerer;
    // No wait for a summary here: the run is refused during the click, before anything is logged.
    page.startButton->click();

    QCOMPARE(answerer.seen.size(), 1);
    QCOMPARE(answerer.seen.first().title, QStringLiteral("无法开始处理"));
    QCOMPARE(answerer.seen.first().text, QStringLiteral("后台瘦身组件不存在：Tamsley.exe"));
    QCOMPARE(answerer.seen.first().icon, QMessageBox::Warning);
    // An unchanged log means that neither an opening line nor a summary was written, unlike a run
    // that fails at its job file.
    QCOMPARE(page.logView->toPlainText(), log);
    QCOMPARE(page.statusLabel->text(), QStringLiteral("就绪"));
    QVERIFY(page.startButton->isEnabled());
    QTest::qWait(50);
    QVERIFY(RunTest::workerStarts(workerLog).isEmpty());
}

// Supplies main() with the application object that the widgets need. The moc file is included
// after it because a class with Q_OBJECT is declared in this source and not in a header.
QTEST_MAIN(SlimmingRunnerTest)
#include "tst_slimmingrunner.moc"
