// Report handling while a worker runs: report records and standard error become log lines,
// status texts, progress and the remaining-time estimate; the end of a worker process books a
// slimming batch (and hands over to the next one) or finishes a layer export.

#include "IntegratedToolPage.h"

#include "Localisation.h"
#include "WorkerMessageText.h"
#include "protocol/workercontract.h"
#include "protocol/workermessages.h"

#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <limits>

using Protocol::ReportKind;
using Protocol::ReportRecord;

void IntegratedToolPage::readWorkerOutput()
{
    if (!workerProcess)
        return;
    const QList<ReportRecord> records = outputBuffer.feed(workerProcess->readAllStandardOutput());
    for (const ReportRecord &record : records)
        handleReport(record);
}

void IntegratedToolPage::handleReport(const ReportRecord &record)
{
    switch (record.kind) {
    case ReportKind::Log: {
        // The worker's own words, in the page's language; the runtime log keeps them raw.
        const QString text = workerMessageText(record.message);
        const Protocol::RecognisedWorkerMessage recognised = Protocol::recogniseWorkerMessage(record.message);
        if (recognised.form && qstrcmp(recognised.form->id, "failed") == 0)
            lastFailureText = text;
        appendLog(toolText(QStringLiteral("[%1] %2")).arg(currentTimeText(), text));
        break;
    }
    case ReportKind::Progress:
        updateProgress(record);
        break;
    case ReportKind::Item:
        if (isSlimmingPage()) {
            QString path = record.path;
            path.replace(QLatin1Char('\\'), QLatin1Char('/'));
            if (record.status == QLatin1String("ok")) {
                setFileStatus(path, toolText(QStringLiteral("已完成")));
            } else {
                // The worker writes a document's failure message right before its ITEM record.
                setFileStatus(path, toolText(QStringLiteral("失败")),
                              lastFailureText.isEmpty() ? toolText(QStringLiteral("失败")) : lastFailureText);
            }
            lastFailureText.clear();
        }
        break;
    case ReportKind::Done:
        if (isSlimmingPage()) {
            batchDoneSeen = true;
            batchExported = record.summary.exported;
            batchFailed = record.summary.failed;
            batchBytesSaved = record.summary.bytesSaved;
            appendLog(toolText(QStringLiteral("本批完成：成功 %1，失败 %2，节省 %3。"))
                          .arg(QString::number(batchExported), QString::number(batchFailed),
                               dataSizeText(batchBytesSaved)));
        } else {
            appendLog(toolText(QStringLiteral("完成：导出 %1，跳过 %2，失败 %3。"))
                          .arg(QString::number(record.summary.exported),
                               QString::number(record.summary.skipped),
                               QString::number(record.summary.failed)));
        }
        break;
    case ReportKind::Error:
        appendLog(toolText(QStringLiteral("导出错误：%1")).arg(workerMessageText(record.message)));
        break;
    }
}

double IntegratedToolPage::runShareDone(int batchCurrent) const
{
    const qsizetype runLength = runWeightSums.size() - 1;
    const qsizetype first = std::clamp<qsizetype>(dispatchedCount, 0, runLength);
    const qsizetype length = std::min<qsizetype>(batchPaths.size(), runLength - first);
    if (runLength < 1 || length < 1)
        return 0.0;
    const double total = double(runWeightSums.constLast());
    const qint64 current = std::max(0, batchCurrent);
    const qsizetype index = qsizetype(current / 100);
    const double step = double(current - qint64(index) * 100) / 100.0;
    if (index < length) {
        // Documents before this one are done; this one is `step` of its own weight along.
        const double weight = double(runWeightSums.at(first + index + 1) - runWeightSums.at(first + index));
        return (double(runWeightSums.at(first + index)) + step * weight) / total;
    }
    // Beyond the batch's end: count on at the batch's mean document weight.
    const double batchWeight = double(runWeightSums.at(first + length) - runWeightSums.at(first));
    const double beyond = double(current - qint64(length) * 100) / 100.0;
    return (double(runWeightSums.at(first + length)) + beyond * batchWeight / double(length)) / total;
}

void IntegratedToolPage::updateProgress(const ReportRecord &record)
{
    // 64-bit: a batch's units plus the documents before it may pass the 32-bit range.
    double current = record.current;
    qint64 total = record.total;
    if (isSlimmingPage() && !batchPaths.isEmpty()) {
        // The bar keeps 100 units a document, but the units done follow the documents' sizes.
        total = std::max<qint64>(1, qint64(selectedPaths.size()) * 100);
        current = runShareDone(record.current) * double(total);
    }
    total = std::min<qint64>(total, std::numeric_limits<int>::max());

    progressBar->setRange(0, int(total));
    progressBar->setValue(int(std::clamp<qint64>(qRound64(current), 0, total)));
    progressBar->setTextVisible(true);
    statusLabel->setText(workerMessageText(record.text));

    if (remainingLabel && current > 0 && runClock.isValid()) {
        const qint64 elapsed = runClock.elapsed() / 1000;
        // Rounded down, also below zero: progress beyond the total gives a negative estimate,
        // shown as "--:--:--", as soon as a whole second has passed.
        // A tiny share done gives a huge estimate: kept within what a duration can show.
        const double estimate = std::min((double(total) - current) * double(elapsed) / current, 1e12);
        const qint64 remaining = qint64(std::floor(estimate + 1e-9));
        remainingLabel->setText(
            toolText(QStringLiteral("剩余时间：%1")).arg(formatDuration(remaining)));
    }
}

void IntegratedToolPage::readWorkerErrors()
{
    if (!workerProcess)
        return;
    const QString text = QString::fromUtf8(workerProcess->readAllStandardError()).trimmed();
    if (!text.isEmpty())
        appendLog(toolText(QStringLiteral("后台详情：%1")).arg(text));
}

void IntegratedToolPage::onSlimmingWorkerError(bool failedToStart)
{
    // A failed start ends the process whatever state it still shows: newer Qt versions report a
    // start that fails for want of pipes or of the working directory while the process is still
    // "Starting", and no "finished" follows. Other errors count once the process has ended.
    if (!workerProcess || (!failedToStart && workerProcess->state() != QProcess::NotRunning))
        return;
    // A DONE still unread at this point is read by onWorkerFinished before it books, so such a
    // batch is booked from its DONE all the same.
    if (!batchDoneSeen)
        onWorkerFinished(-1, failedToStart ? WorkerEnd::FailedToStart : WorkerEnd::Crashed);
}

void IntegratedToolPage::onExportWorkerError(bool failedToStart)
{
    // A failed start ends with exit code 0, also when it is reported while the process still
    // shows "Starting" (see onSlimmingWorkerError); a crash carries its own code and is left to
    // the "finished" notification.
    if (!workerProcess || workerProcess->exitCode() != Protocol::exitStatus(Protocol::WorkerExitCode::AllSucceeded))
        return;
    if (failedToStart || workerProcess->state() == QProcess::NotRunning)
        onWorkerFinished(Protocol::exitStatus(Protocol::WorkerExitCode::NotStarted));
}

void IntegratedToolPage::onWorkerFinished(int exitCode, WorkerEnd end)
{
    if (!workerProcess)
        return;
    readWorkerOutput();
    if (!jobFilePath.isEmpty()) {
        QFile::remove(jobFilePath);
        jobFilePath.clear();
    }
    if (isSlimmingPage())
        finishSlimmingBatch(exitCode, end);
    else
        finishLayerExport(exitCode);
}

void IntegratedToolPage::finishSlimmingBatch(int exitCode, WorkerEnd end)
{
    const QString pending = toolText(QStringLiteral("等待处理"));
    if (batchDoneSeen) {
        // A row that already shows a result (an ITEM record) keeps it.
        const QString result = toolText(batchFailed != 0 ? QStringLiteral("已结束，详见日志")
                                                         : QStringLiteral("已完成"));
        for (const QString &path : std::as_const(batchPaths)) {
            const QStringList statuses = fileStatusesOf(path);
            const bool untouched = std::all_of(statuses.cbegin(), statuses.cend(),
                                               [&](const QString &s) { return s == pending; });
            if (untouched)
                setFileStatus(path, result);
        }
    } else {
        // Every document of the batch counts as failed, but a row that the worker already gave
        // its own result (an ITEM record) keeps it.
        batchFailed = int(batchPaths.size());
        for (const QString &path : std::as_const(batchPaths)) {
            const QStringList statuses = fileStatusesOf(path);
            const bool untouched = std::all_of(statuses.cbegin(), statuses.cend(),
                                               [&](const QString &s) { return s == pending; });
            if (untouched)
                setFileStatus(path, toolText(QStringLiteral("失败")));
        }
        // Only a worker that ran to its own end has an exit code worth showing (3, say, is the
        // worker's answer to a job file it cannot read).
        const QString count = QString::number(batchFailed);
        if (end == WorkerEnd::FailedToStart)
            appendLog(toolText(QStringLiteral("瘦身后台异常结束：后台组件无法启动，当前批次 %1 项未处理。")).arg(count));
        else if (end == WorkerEnd::Crashed)
            appendLog(toolText(QStringLiteral("瘦身后台异常结束：后台组件意外终止，当前批次 %1 项未完成。")).arg(count));
        else
            appendLog(toolText(QStringLiteral("瘦身后台异常结束，当前批次 %1 项未完成，退出码：%2。"))
                          .arg(count, QString::number(exitCode)));
    }

    failedCount += batchFailed;
    bytesSavedTotal += batchBytesSaved;
    dispatchedCount += int(batchPaths.size());
    completedCount += batchExported;

    // This process is done with: nothing it still reports may reach the page.
    workerProcess->disconnect(this);
    workerProcess->deleteLater();
    workerProcess = nullptr;
    batchPaths.clear();

    // Never start the next worker from inside a notification of the old one.
    QTimer::singleShot(0, this, [this] { startNextSlimmingBatch(); });
}

void IntegratedToolPage::finishLayerExport(int exitCode)
{
    tickTimer->stop();
    if (exitCode != Protocol::exitStatus(Protocol::WorkerExitCode::AllSucceeded)) {
        statusLabel->setText(toolText(QStringLiteral("导出失败")));
        appendLog(toolText(QStringLiteral("后台导出异常结束，退出码：%1"))
                      .arg(QString::number(exitCode)));
    } else {
        if (progressBar->maximum() < 1)
            progressBar->setRange(0, 100);
        progressBar->setValue(progressBar->maximum());
        statusLabel->setText(toolText(QStringLiteral("处理完成")));
        if (remainingLabel)
            remainingLabel->setText(toolText(QStringLiteral("剩余时间：00:00:00")));
    }
    // Only the exit code decides, whatever the DONE record said.
    setAllFileStatuses(toolText(exitCode != Protocol::exitStatus(Protocol::WorkerExitCode::AllSucceeded) ? QStringLiteral("失败") : QStringLiteral("已完成")));
    setRunning(false);

    workerProcess->disconnect(this);
    workerProcess->deleteLater();
    workerProcess = nullptr;
}
