// The background scan of the slimming page: scan workers over the rows whose figures are still
// unknown, their SCAN records written into the page's removable column.

#include "BackgroundScanner.h"

#include "RunHost.h"
#include "Platform.h"
#include "WorkerMessageText.h"
#include "protocol/jobwriter.h"
#include "protocol/workermessages.h"

#include <QDebug>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QThread>
#include <QTimer>

#include <algorithm>

using Protocol::ReportKind;
using Protocol::ReportRecord;

namespace {

// A scan worker is given at least 20 documents and at most 200: in a short list the first
// figures come at once, in a long one a worker's start is spread over many documents (a scan
// reads little of each, so starting the worker would otherwise take most of the time), and every
// worker still gets some ten batches, so that they end about together.
constexpr int smallestScanBatch = 20;
constexpr int largestScanBatch = 200;

} // namespace

BackgroundScanner::BackgroundScanner(RunHost &host) : WorkerRunner(host)
{
    // A scan worker's batch ends within some tens of milliseconds, and the next one starts only
    // once all of its output is handled: output gathered until the end would hold that start
    // back and leave the worker's core idle meanwhile. Its records are handled as they come.
    outputGatherMilliseconds = 0;
}

BackgroundScanner::~BackgroundScanner()
{
    // A scan writes nothing: unlike a run, it is ended at once rather than waited for.
    for (Worker *worker : std::as_const(workers)) {
        worker->process->disconnect(this);
        worker->process->kill();
    }
}

int BackgroundScanner::parallelScanLimit()
{
    bool ok = false;
    const int forced = qEnvironmentVariableIntValue("FOLIVRA_SCAN_PROCESSES", &ok);
    if (ok && forced >= 1 && forced <= 8)
        return forced;
    return std::clamp(QThread::idealThreadCount(), 1, 8);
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
        startBatches();
    });
}

void BackgroundScanner::stopWorker(Worker &worker)
{
    batches[&worker].stopped = true;
    worker.process->kill();
}

void BackgroundScanner::stop(bool wait)
{
    // Waiting may book a worker's end, which releases it: only the processes are kept, and
    // those only as long as they live.
    QList<QPointer<QProcess>> processes;
    for (Worker *worker : std::as_const(workers)) {
        processes.append(worker->process);
        stopWorker(*worker);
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
    for (Worker *worker : std::as_const(workers)) {
        const Batch &batch = batches[worker];
        if (batch.stopped)
            continue;
        for (const QString &path : batch.paths) {
            if (!host.isListed(path)) {
                stopWorker(*worker);
                break; // its end resumes the scan
            }
        }
    }
}

void BackgroundScanner::startBatches()
{
    if (host.isRunning())
        return;
    const int limit = parallelScanLimit();
    while (workers.size() < limit) {
        if (!startNextBatch(limit))
            break;
    }
}

bool BackgroundScanner::startNextBatch(int workerLimit)
{
    const int batchSize =
        int(std::clamp<qsizetype>(host.listedPaths().size() / (workerLimit * 10),
                                  smallestScanBatch, largestScanBatch));
    const QStringList paths = host.pathsToScan(batchSize);
    if (paths.isEmpty())
        return false;
    const QString program =
        workerBesideHelper(IntegratedTools::PsdSlim, IntegratedTools::helperFileName());

    Protocol::SlimmingJob job;
    job.scan = true;
    job.deep = host.deepCleanChecked();
    job.files = paths;
    // Either way these documents are not asked again until the page forgets what it knows; and
    // each one's state is taken now, before the worker can read it.
    host.markScanAttempted(paths);
    QString error;
    const QString jobPath = Protocol::writeSlimmingJobFile(job, &error);
    if (jobPath.isEmpty()) {
        qWarning().noquote() << "scan job file not written" << error;
        return false;
    }
    Batch batch;
    batch.paths = paths;
    // Ended from outside whenever the list changes: started without a console of its own, so
    // that none is left behind.
    startWorkerProcess(program, jobPath, QProcessEnvironment::systemEnvironment(),
                       [this, &batch](Worker &worker) {
                           batches.insert(&worker, batch);
                           Platform::startWithoutConsole(worker.process);
                       });
    return true;
}

void BackgroundScanner::handleReport(Worker &worker, const ReportRecord &record)
{
    const auto found = batches.find(&worker);
    if (found == batches.end() || found->stopped)
        return;
    Batch &batch = *found;
    if (record.kind == ReportKind::Log) {
        const Protocol::RecognisedWorkerMessage recognised =
            Protocol::recogniseWorkerMessage(record.message);
        if (recognised.form && qstrcmp(recognised.form->id, "failed") == 0)
            batch.lastFailureText = workerMessageText(recognised.values.value(2));
        return;
    }
    if (record.kind != ReportKind::Scan)
        return;
    QString path = record.path;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (!batch.paths.contains(path))
        return;
    RunHost::ScanResult result;
    if (record.status == QLatin1String(scanStatusWireName(Protocol::ScanStatus::Removable))) {
        result.state = RunHost::ScanState::Removable;
        result.bytesRemovable = record.bytesRemovable;
    } else if (record.status == QLatin1String(scanStatusWireName(Protocol::ScanStatus::Clean))) {
        result.state = RunHost::ScanState::Clean;
    } else {
        result.state = RunHost::ScanState::Failed;
        result.reason = batch.lastFailureText;
    }
    batch.lastFailureText.clear();
    host.setScanResult(path, result);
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
    const Batch batch = batches.take(&worker);
    if (!batch.stopped && end != WorkerEnd::Exited)
        qWarning().noquote() << "background scan worker ended early; exit code" << exitCode
                             << "documents left unknown:" << batch.paths.size();
    if (batch.stopped) {
        // Stopped on purpose: what it did not answer is asked again.
        host.forgetScanAttempts(batch.paths);
    }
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
