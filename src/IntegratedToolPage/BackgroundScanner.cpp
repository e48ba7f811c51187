// The background scan of the slimming page: one scan worker at a time over the rows whose
// figures are still unknown, its SCAN records written into the page's removable column.

#include "BackgroundScanner.h"

#include "IntegratedToolPage.h"
#include "Platform.h"
#include "WorkerMessageText.h"
#include "protocol/jobwriter.h"
#include "protocol/workermessages.h"

#include <QDebug>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QTimer>

using Protocol::ReportKind;
using Protocol::ReportRecord;

namespace {

constexpr int scanBatchSize = 20;

} // namespace

BackgroundScanner::BackgroundScanner(IntegratedToolPage &page) : WorkerRunner(page) { }

BackgroundScanner::~BackgroundScanner()
{
    // A scan writes nothing: unlike a run, it is ended at once rather than waited for.
    for (Worker *worker : std::as_const(workers)) {
        worker->process->disconnect(this);
        worker->process->kill();
    }
}

void BackgroundScanner::start()
{
    resume();
}

void BackgroundScanner::resume()
{
    if (resumeScheduled)
        return;
    resumeScheduled = true;
    // Never from inside a notification of a worker, nor in the middle of the page's own work.
    QTimer::singleShot(0, this, [this] {
        resumeScheduled = false;
        startNextBatch();
    });
}

void BackgroundScanner::stop(bool wait)
{
    // Waiting may book the worker's end, which releases it: only the processes are kept, and
    // those only as long as they live.
    QList<QPointer<QProcess>> processes;
    for (Worker *worker : std::as_const(workers)) {
        stopped = true;
        processes.append(worker->process);
        worker->process->kill();
    }
    if (!wait)
        return;
    for (const QPointer<QProcess> &process : std::as_const(processes)) {
        if (process && process->state() != QProcess::NotRunning)
            process->waitForFinished(5000);
    }
}

void BackgroundScanner::onRowsRemoved()
{
    if (workers.isEmpty())
        return;
    for (const QString &path : std::as_const(batchPaths)) {
        if (!page.isListed(path)) {
            stop();
            return; // its end resumes the scan
        }
    }
}

void BackgroundScanner::startNextBatch()
{
    if (!workers.isEmpty() || page.isRunning())
        return;
    const QStringList paths = page.pathsToScan(scanBatchSize);
    if (paths.isEmpty())
        return;
    const QString program =
        workerBesideHelper(IntegratedTools::PsdSlim, IntegratedTools::helperFileName());

    Protocol::SlimmingJob job;
    job.scan = true;
    job.deep = page.deepCleanChecked();
    job.files = paths;
    QString error;
    const QString jobPath = Protocol::writeSlimmingJobFile(job, &error);
    // Either way these documents are not asked again until the page forgets what it knows.
    page.markScanAttempted(paths);
    if (jobPath.isEmpty()) {
        qWarning().noquote() << "scan job file not written" << error;
        return;
    }
    batchPaths = paths;
    stopped = false;
    lastFailureText.clear();
    // Ended from outside whenever the list changes: started without a console of its own, so
    // that none is left behind.
    startWorkerProcess(program, jobPath, QProcessEnvironment::systemEnvironment(),
                       [](Worker &worker) { Platform::startWithoutConsole(worker.process); });
}

void BackgroundScanner::handleReport(Worker &, const ReportRecord &record)
{
    if (stopped)
        return;
    if (record.kind == ReportKind::Log) {
        const Protocol::RecognisedWorkerMessage recognised =
            Protocol::recogniseWorkerMessage(record.message);
        if (recognised.form && qstrcmp(recognised.form->id, "failed") == 0)
            lastFailureText = workerMessageText(recognised.values.value(2));
        return;
    }
    if (record.kind != ReportKind::Scan)
        return;
    QString path = record.path;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (!batchPaths.contains(path))
        return;
    IntegratedToolPage::ScanResult result;
    if (record.status == QLatin1String(scanStatusWireName(Protocol::ScanStatus::Removable))) {
        result.state = IntegratedToolPage::ScanState::Removable;
        result.bytesRemovable = record.bytesRemovable;
    } else if (record.status == QLatin1String(scanStatusWireName(Protocol::ScanStatus::Clean))) {
        result.state = IntegratedToolPage::ScanState::Clean;
    } else {
        result.state = IntegratedToolPage::ScanState::Failed;
        result.reason = lastFailureText;
    }
    lastFailureText.clear();
    page.setScanResult(path, result);
}

void BackgroundScanner::onDone(Worker &, const Protocol::DoneSummary &) { }

void BackgroundScanner::onWorkerError(Worker &worker, bool failedToStart)
{
    if (!failedToStart && worker.process->state() != QProcess::NotRunning)
        return;
    onWorkerFinished(worker, -1, failedToStart ? WorkerEnd::FailedToStart : WorkerEnd::Crashed);
}

void BackgroundScanner::onWorkerEnded(Worker &worker, int exitCode, WorkerEnd end)
{
    if (!stopped && end != WorkerEnd::Exited)
        qWarning().noquote() << "background scan worker ended early; exit code" << exitCode
                             << "documents left unknown:" << batchPaths.size();
    if (stopped) {
        // Stopped on purpose: what it did not answer is asked again.
        page.forgetScanAttempts(batchPaths);
    }
    batchPaths.clear();
    stopped = false;
    releaseWorkerProcess(worker);
    resume();
}

QObject *BackgroundScanner::processParent()
{
    return this;
}

void BackgroundScanner::onWorkerErrorOutput(Worker &, const QString &text)
{
    // The scan is the page's own business: its worker's words go to the runtime log only.
    qInfo().noquote() << "background scan worker:" << text;
}
