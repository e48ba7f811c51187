// The slimming batch runner: checks and confirmations before a run, the batches of at most 20
// documents (a very large document alone) spread over the batches that run at once, a worker
// process per batch with several batches at once, the booking of each batch at its end, and the
// run summary.

#include "SlimmingBatchRunner.h"

#include "BackgroundScanner.h"
#include "RunHost.h"
#include "Localisation.h"
#include "PageTexts.h"
#include "Platform.h"
#include "WorkerMessageText.h"
#include "protocol/jobwriter.h"
#include "protocol/workermessages.h"

#include <QDebug>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QSettings>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <limits>

using Protocol::ReportKind;
using Protocol::ReportRecord;

namespace {

constexpr int batchSize = 20;
constexpr qint64 veryLargeDocumentBytes = Q_INT64_C(4) * 1024 * 1024 * 1024; // 4 GiB
// What a document costs a worker beyond its bytes (opening, the durable replace with its
// flushes, the checks), as the bytes a worker writes in the same time: 4.5 to 9.4 MiB on ext4
// in three runs of bench/large_jobs.sh.
constexpr qint64 documentOverheadBytes = Q_INT64_C(8) * 1024 * 1024;
constexpr int confirmationCount = 200;
constexpr qint64 confirmationTotalBytes = Q_INT64_C(20) * 1024 * 1024 * 1024; // 20 GiB

// A missing file counts 0 bytes.
qint64 documentSize(const QString &path)
{
    return QFileInfo(path).size();
}

} // namespace

SlimmingBatchRunner::SlimmingBatchRunner(RunHost &host) : WorkerRunner(host) { }

int SlimmingBatchRunner::parallelBatchLimit()
{
    constexpr int most = 8;
    bool ok = false;
    const int asked = qEnvironmentVariableIntValue("FOLIVRA_SLIMMING_PROCESSES", &ok);
    if (ok && asked >= 1)
        return std::min(asked, most);
    return std::clamp(QThread::idealThreadCount(), 1, most);
}

// Full batches of 20 while more than a round of them (20 for each batch that runs at once) is
// left: a worker that ends its batch early takes the next one, so these even out. The last round,
// where a worker that ends early would idle to the end of the run, is cut into as many batches
// as run at once, of about equal weight: a document weighs its size plus the fixed cost of a
// document, so a large one takes the share of many small ones. A very large document runs alone
// and the documents between two of them are spread on their own. Batches keep list order, so
// that each is a range of the list.
QList<SlimmingBatchRunner::PlannedBatch> SlimmingBatchRunner::planBatches(const QList<qint64> &sizes,
                                                                          int parallel)
{
    parallel = std::max(1, parallel);
    QList<PlannedBatch> plan;
    const int count = int(sizes.size());
    int from = 0;
    while (from < count) {
        if (sizes.at(from) > veryLargeDocumentBytes) {
            plan.append({1, true});
            ++from;
            continue;
        }
        int to = from;
        while (to < count && sizes.at(to) <= veryLargeDocumentBytes)
            ++to;

        const int round = batchSize * parallel;
        const int full = to - from > round ? (to - from - 1) / round * parallel : 0;
        for (int i = 0; i < full; ++i)
            plan.append({batchSize, false});
        int first = from + full * batchSize;

        const auto weight = [&sizes](int i) {
            return std::max<qint64>(sizes.at(i), 0) + documentOverheadBytes;
        };
        qint64 weightLeft = 0;
        for (int i = first; i < to; ++i)
            weightLeft += weight(i);
        for (int parts = std::min(parallel, to - first); parts > 0; --parts) {
            const int left = to - first;
            // Every later batch gets a document and none more than 20.
            const int least = std::max(1, left - (parts - 1) * batchSize);
            const int most = std::min(batchSize, left - (parts - 1));
            const qint64 share = weightLeft / parts;
            int length = 0;
            qint64 taken = 0;
            // The next document joins while the batch ends nearer its share with it than without.
            while (length < most
                   && (length < least || 2 * taken + weight(first + length) <= 2 * share)) {
                taken += weight(first + length);
                ++length;
            }
            plan.append({length, false});
            first += length;
            weightLeft -= taken;
        }
        from = to;
    }
    return plan;
}

QString SlimmingBatchRunner::workerPath()
{
    return workerBesideHelper(IntegratedTools::PsdSlim, IntegratedTools::helperFileName());
}

void SlimmingBatchRunner::start()
{
    if (!readyForRun())
        return;

    const QString worker = workerPath();
    if (worker.isEmpty() || !QFileInfo(worker).isFile()) {
        const QString shown = worker.isEmpty() ? IntegratedTools::helperFileName() : worker;
        QMessageBox::warning(host.hostWidget(), toolText(QStringLiteral("无法开始处理")),
                             toolText(QStringLiteral("后台瘦身组件不存在：%1")).arg(shown));
        return;
    }

    const QStringList &selectedPaths = host.listedPaths();
    // Documents the scan found clean, and unchanged since, are left out: a run would leave them
    // untouched anyway, but only after reading them.
    QStringList skippedPaths;
    QStringList toRun;
    for (const QString &path : selectedPaths) {
        if (host.isKnownClean(path))
            skippedPaths.append(path);
        else
            toRun.append(path);
    }
    qint64 totalBytes = 0;
    qint64 largestBytes = 0;
    QList<qint64> weightSums {0};
    QList<qint64> sizes;
    for (const QString &path : std::as_const(toRun)) {
        const qint64 size = documentSize(path);
        sizes.append(size);
        totalBytes += size;
        largestBytes = std::max(largestBytes, size);
        // An empty or missing document still takes a step of the bar.
        weightSums.append(weightSums.constLast() + std::max<qint64>(size, 1));
    }

    if (toRun.size() > confirmationCount || totalBytes > confirmationTotalBytes) {
        const QString text =
            toolText(
                QStringLiteral(
                    "已选择 %1 个文件（%2）。为了避免长队列导致后台解析器内存持续增长，程序会每 %3 "
                    "个文件自动完成一个安全批次并重启后台组件。\n\n处理期间，每个文件所在目录必须保"
                    "留可用临时空间，且单个 PSD/PSB "
                    "的解析可能占用数倍于文件大小的内存。不会覆盖未经结构校验的文件。是否继续？"))
                .arg(QString::number(toRun.size()),
                     PageTexts::dataSizeText(totalBytes), QString::number(batchSize));
        const auto answer =
            QMessageBox::question(host.hostWidget(), toolText(QStringLiteral("大批量 PSD/PSB 处理确认")), text,
                                  QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
        if (answer != QMessageBox::Yes)
            return;
    }
    if (largestBytes > veryLargeDocumentBytes) {
        const QString text =
            toolText(QStringLiteral("队列中包含大于 %1 "
                                    "的单个文件。该文件会在独立安全批次中处理，需要足够的磁盘临时空"
                                    "间与可用内存；内存不足、文件被占用或格式不受支持时，该项会标记"
                                    "为失败，其余文件将继续处理。是否继续？"))
                .arg(PageTexts::dataSizeText(veryLargeDocumentBytes));
        const auto answer =
            QMessageBox::warning(host.hostWidget(), toolText(QStringLiteral("超大 PSD/PSB 文件提示")), text,
                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
        if (answer != QMessageBox::Yes)
            return;
    }

    // The scan stops for the run (and resumes after it); its worker must not hold a document open
    // while a run replaces it.
    if (host.backgroundScanner())
        host.backgroundScanner()->stop(true);

    runPaths = toRun;
    runWeightSums = weightSums;
    endedWeight = 0;
    host.beginRunDisplay(toolText(QStringLiteral("正在读取 PSD/PSB...")));

    // Two whole lines, so that each language says "on" and "off" in its own words.
    host.appendLog(
        toolText(
            host.deepCleanChecked()
                ? QStringLiteral("[%1] 开始无 Photoshop 安全瘦身，共 %2 个文件；深度清理：开启。")
                : QStringLiteral("[%1] 开始无 Photoshop 安全瘦身，共 %2 个文件；深度清理：关闭。"))
            .arg(PageTexts::currentTimeText(), QString::number(selectedPaths.size())));
    host.setAllFileStatuses(toolText(QStringLiteral("等待处理")));
    for (const QString &path : std::as_const(skippedPaths))
        host.setFileStatus(path, toolText(QStringLiteral("无需清理")));
    if (!skippedPaths.isEmpty())
        host.appendLog(toolText(QStringLiteral("[%1] 跳过 %2 个扫描确认无需清理的文件（未改动）。"))
                           .arg(PageTexts::currentTimeText(),
                                QString::number(skippedPaths.size())));

    pendingPaths = runPaths;
    slimmedPaths.clear();
    batchLimit = parallelBatchLimit();
    plannedBatches = planBatches(sizes, batchLimit);
    batches.clear();
    runActive = true;
    dispatchedCount = 0;
    completedCount = 0;
    failedCount = 0;
    unchangedCount = int(skippedPaths.size());
    bytesSavedTotal = 0;

    startBatches();
}

void SlimmingBatchRunner::startBatches()
{
    if (!runActive)
        return;
    while (!plannedBatches.isEmpty() && batches.size() < batchLimit) {
        const bool largeRunning = std::any_of(batches.cbegin(), batches.cend(),
                                              [](const Batch &b) { return b.veryLarge; });
        // A very large document runs alone: after every batch before it, before any after it.
        if (largeRunning || (!batches.isEmpty() && plannedBatches.constFirst().veryLarge))
            break;
        if (!startNextBatch())
            break;
    }
    if (plannedBatches.isEmpty() && batches.isEmpty())
        finishRun();
}

bool SlimmingBatchRunner::startNextBatch()
{
    const PlannedBatch planned = plannedBatches.takeFirst();
    const int length = int(std::min<qsizetype>(planned.length, pendingPaths.size()));
    Batch batch;
    batch.paths = pendingPaths.mid(0, length);
    batch.first = dispatchedCount;
    batch.veryLarge = planned.veryLarge;
    pendingPaths.remove(0, length);

    // The option stays usable during a run, so every batch reads it again.
    Protocol::SlimmingJob job;
    job.deep = host.deepCleanChecked();
    job.keepDates = QSettings().value(QLatin1String(keepModificationDatesKey), false).toBool();
    for (const QString &path : std::as_const(batch.paths))
        job.files.append(QFileInfo(path).absoluteFilePath());

    QString error;
    const QString jobPath = Protocol::writeSlimmingJobFile(job, &error);
    if (jobPath.isEmpty()) {
        qWarning().noquote() << "slimming job file not written" << error;
        abandonRunWithoutJobFile(batch.paths);
        return false;
    }
    dispatchedCount += length;

    const QString first = QString::number(batch.first + 1);
    const QString last = QString::number(batch.first + length);
    host.showStatus(toolText(QStringLiteral("正在处理第 %1-%2 项（每批 %3 项）"))
                        .arg(first, last, QString::number(batchSize)));
    host.appendLog(toolText(QStringLiteral("开始瘦身批次：第 %1-%2 项，共 %3 项。"))
                       .arg(first, last, QString::number(runPaths.size())));

    startWorkerProcess(workerPath(), jobPath, QProcessEnvironment::systemEnvironment(),
                       [this, &batch](Worker &worker) { batches.insert(&worker, batch); });
    return true;
}

void SlimmingBatchRunner::abandonRunWithoutJobFile(const QStringList &paths)
{
    // The rest of the queue is dropped; its rows keep "等待处理" and it is not counted. Dropped
    // before the message box, whose event loop lets the running batches end and ask for more.
    pendingPaths.clear();
    plannedBatches.clear();
    failedCount += int(paths.size());
    for (const QString &path : paths)
        host.setFileStatus(path, toolText(QStringLiteral("未开始")));
    QMessageBox::warning(host.hostWidget(), toolText(QStringLiteral("无法继续处理")),
                         toolText(QStringLiteral("无法创建瘦身任务临时文件，剩余文件未被修改。")));
}

void SlimmingBatchRunner::finishRun()
{
    runActive = false;
    host.showRunComplete(int(std::clamp<qint64>(qint64(runPaths.size()) * 100, 1,
                                                std::numeric_limits<int>::max())));
    host.showStatus(
        failedCount != 0
            ? toolText(QStringLiteral("处理完成，%1 项失败")).arg(QString::number(failedCount))
            : toolText(QStringLiteral("处理完成")));
    if (unchangedCount != 0)
        host.appendLog(
            toolText(QStringLiteral(
                         "瘦身任务结束：完成 %1 项，无需清理 %2 项（未改动），失败 %3 项，累计节省 %4。"))
                .arg(QString::number(completedCount), QString::number(unchangedCount),
                     QString::number(failedCount), PageTexts::dataSizeText(bytesSavedTotal)));
    else
        host.appendLog(toolText(QStringLiteral("瘦身任务结束：完成 %1 项，失败 %2 项，累计节省 %3。"))
                           .arg(QString::number(completedCount), QString::number(failedCount),
                                PageTexts::dataSizeText(bytesSavedTotal)));
    host.endRunDisplay();
    // The list's total size follows the replaced documents, and their figures are taken again
    // (a run without deep cleaning leaves what embedded documents hold).
    host.refreshSelectionSummary();
    if (host.backgroundScanner()) {
        host.rescan(slimmedPaths);
        host.backgroundScanner()->resume();
    }
}

void SlimmingBatchRunner::handleReport(Worker &worker, const ReportRecord &record)
{
    Batch &batch = batches[&worker];
    switch (record.kind) {
    case ReportKind::Log: {
        const Protocol::RecognisedWorkerMessage recognised =
            Protocol::recogniseWorkerMessage(record.message);
        if (recognised.form && qstrcmp(recognised.form->id, "failed") == 0)
            batch.lastFailureText = workerMessageText(record.message);
        if (recognised.form && qstrcmp(recognised.form->id, "completed") == 0)
            batch.lastCompletedBytes = recognised.values.value(3).toLongLong();
        WorkerRunner::handleReport(worker, record);
        break;
    }
    case ReportKind::Item: {
        QString path = record.path;
        path.replace(QLatin1Char('\\'), QLatin1Char('/'));
        const bool ok = record.status == QLatin1String("ok");
        const bool untouched = record.status
            == QLatin1String(Protocol::itemStatusWireName(Protocol::ItemStatus::NothingToRemove));
        if (batch.paths.contains(path) && !batch.resultPaths.contains(path)) {
            batch.resultPaths.insert(path);
            if (untouched) {
                ++batch.itemsUnchanged;
            } else if (ok) {
                ++batch.itemsDone;
                batch.itemBytesSaved += batch.lastCompletedBytes;
            } else {
                ++batch.itemsFailed;
            }
        }
        batch.lastCompletedBytes = 0;
        if (untouched) {
            host.setFileStatus(path, toolText(QStringLiteral("无需清理")));
        } else if (ok) {
            host.setFileStatus(path, toolText(QStringLiteral("已完成")));
            host.showSizeAfterRun(path);
            slimmedPaths.append(path);
        } else {
            // The worker writes a document's failure message right before its ITEM record.
            host.setFileStatus(path, toolText(QStringLiteral("失败")),
                               batch.lastFailureText.isEmpty() ? toolText(QStringLiteral("失败"))
                                                               : batch.lastFailureText);
        }
        batch.lastFailureText.clear();
        break;
    }
    default:
        WorkerRunner::handleReport(worker, record);
        break;
    }
}

void SlimmingBatchRunner::onDone(Worker &worker, const Protocol::DoneSummary &summary)
{
    Batch &batch = batches[&worker];
    batch.doneSeen = true;
    batch.exported = summary.exported;
    batch.failed = summary.failed;
    batch.bytesSaved = summary.bytesSaved;
    batch.unchanged = summary.unchanged;
    if (batch.unchanged != 0)
        host.appendLog(toolText(QStringLiteral("本批完成：成功 %1，无需清理 %2，失败 %3，节省 %4。"))
                           .arg(QString::number(batch.exported), QString::number(batch.unchanged),
                                QString::number(batch.failed),
                                PageTexts::dataSizeText(batch.bytesSaved)));
    else
        host.appendLog(toolText(QStringLiteral("本批完成：成功 %1，失败 %2，节省 %3。"))
                           .arg(QString::number(batch.exported), QString::number(batch.failed),
                                PageTexts::dataSizeText(batch.bytesSaved)));
}

qint64 SlimmingBatchRunner::weightOf(int first, qsizetype length) const
{
    const qsizetype runLength = runWeightSums.size() - 1;
    const qsizetype from = std::clamp<qsizetype>(first, 0, runLength);
    const qsizetype to = std::clamp<qsizetype>(from + length, from, runLength);
    return runWeightSums.at(to) - runWeightSums.at(from);
}

double SlimmingBatchRunner::batchWeightDone(const Batch &batch, int batchCurrent) const
{
    const qsizetype runLength = runWeightSums.size() - 1;
    const qsizetype first = std::clamp<qsizetype>(batch.first, 0, runLength);
    const qsizetype length = std::min<qsizetype>(batch.paths.size(), runLength - first);
    if (runLength < 1 || length < 1)
        return 0.0;
    const qint64 current = std::max(0, batchCurrent);
    const qsizetype index = qsizetype(current / 100);
    const double step = double(current - qint64(index) * 100) / 100.0;
    if (index < length) {
        // Documents before this one are done; this one is `step` of its own weight along.
        return double(weightOf(int(first), index)) + step * double(weightOf(int(first + index), 1));
    }
    // Beyond the batch's end: count on at the batch's mean document weight.
    const double batchWeight = double(weightOf(int(first), length));
    const double beyond = double(current - qint64(length) * 100) / 100.0;
    return batchWeight + beyond * batchWeight / double(length);
}

void SlimmingBatchRunner::mapProgress(Worker &worker, double *current, qint64 *total)
{
    const auto found = batches.find(&worker);
    if (found == batches.end() || found->paths.isEmpty())
        return;
    found->weightDone = batchWeightDone(*found, int(*current));
    // The bar keeps 100 units a document, but the units done follow the documents' sizes, of
    // the ended batches and of every running one as far as it has come.
    double done = double(endedWeight);
    for (const Batch &batch : std::as_const(batches))
        done += batch.weightDone;
    *total = std::max<qint64>(1, qint64(runPaths.size()) * 100);
    const double runWeight = double(std::max<qint64>(1, runWeightSums.constLast()));
    *current = done / runWeight * double(*total);
}

void SlimmingBatchRunner::onWorkerError(Worker &worker, bool failedToStart)
{
    // A failed start ends the process whatever state it still shows: newer Qt versions report a
    // start that fails for want of pipes or of the working directory while the process is still
    // "Starting", and no "finished" follows. Other errors count once the process has ended.
    if (!failedToStart && worker.process->state() != QProcess::NotRunning)
        return;
    // A DONE still unread at this point is read by onWorkerFinished before it books, so such a
    // batch is booked from its DONE all the same.
    if (!batches.value(&worker).doneSeen)
        onWorkerFinished(worker, -1,
                         failedToStart ? WorkerEnd::FailedToStart : WorkerEnd::Crashed);
}

void SlimmingBatchRunner::setUntouchedBatchStatuses(const Batch &batch, const QString &status)
{
    const QString pending = toolText(QStringLiteral("等待处理"));
    for (const QString &path : std::as_const(batch.paths)) {
        const QStringList statuses = host.fileStatusesOf(path);
        const bool untouched = std::all_of(statuses.cbegin(), statuses.cend(),
                                           [&](const QString &s) { return s == pending; });
        if (untouched)
            host.setFileStatus(path, status);
    }
}

void SlimmingBatchRunner::onWorkerEnded(Worker &worker, int exitCode, WorkerEnd end)
{
    Batch batch = batches.take(&worker);
    if (batch.doneSeen) {
        setUntouchedBatchStatuses(batch, toolText(batch.failed != 0
                                                      ? QStringLiteral("已结束，详见日志")
                                                      : QStringLiteral("已完成")));
    } else {
        // The documents the worker gave a result (ITEM records) count as it said; every other
        // document of the batch counts as failed and keeps "失败" on its row.
        const int unprocessed =
            int(batch.paths.size()) - batch.itemsDone - batch.itemsFailed - batch.itemsUnchanged;
        batch.exported = batch.itemsDone;
        batch.unchanged = batch.itemsUnchanged;
        batch.failed = batch.itemsFailed + unprocessed;
        batch.bytesSaved = batch.itemBytesSaved;
        setUntouchedBatchStatuses(batch, toolText(QStringLiteral("失败")));
        // Only a worker that ran to its own end has an exit code worth showing (3, say, is the
        // worker's answer to a job file it cannot read).
        const QString count = QString::number(unprocessed);
        if (end == WorkerEnd::FailedToStart)
            host.appendLog(
                toolText(
                    QStringLiteral("瘦身后台异常结束：后台组件无法启动，当前批次 %1 项未处理。"))
                    .arg(count));
        else if (end == WorkerEnd::Crashed)
            host.appendLog(
                toolText(
                    QStringLiteral("瘦身后台异常结束：后台组件意外终止，当前批次 %1 项未完成。"))
                    .arg(count));
        else
            host.appendLog(
                toolText(QStringLiteral("瘦身后台异常结束，当前批次 %1 项未完成，退出码：%2。"))
                    .arg(count, Platform::exitCodeText(exitCode)));
    }

    failedCount += batch.failed;
    unchangedCount += batch.unchanged;
    bytesSavedTotal += batch.bytesSaved;
    completedCount += batch.exported;
    endedWeight += weightOf(batch.first, batch.paths.size());

    // This process is done with: nothing it still reports may reach the runner.
    releaseWorkerProcess(worker);

    // Never start the next worker from inside a notification of the old one.
    QTimer::singleShot(0, this, [this] { startBatches(); });
}
