// The worker process of a run: start, report records, standard error and the one handling of
// its end, shared by the slimming and layer-export runners.

#include "WorkerRunner.h"

#include "RunHost.h"
#include "Localisation.h"
#include "PageTexts.h"
#include "WorkerMessageText.h"

#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QScopeGuard>
#include <QTimer>

using Protocol::ReportKind;
using Protocol::ReportRecord;

namespace {

// The worker's output is read in slices of this many bytes (some thousand report lines), and
// slices are handled for at most this long before the event loop gets its turn.
constexpr qint64 outputSliceBytes = 64 * 1024;
constexpr qint64 outputTurnMilliseconds = 25;

} // namespace

WorkerRunner::WorkerRunner(RunHost &host) : QObject(host.hostWidget()), host(host) { }

WorkerRunner::~WorkerRunner()
{
    // Closing the window during a run. A worker replaces documents through a backup; killing it
    // between its renames would leave a document under the backup name only. So every running
    // worker finishes on its own: its notifications are cut first (nothing is booked into a
    // half-destroyed page), then the runner waits for each process to end and deletes its job
    // file. Pending batches are dropped: the zero-delay timer that would start the next one has
    // the runner as its context and dies with it.
    for (Worker *worker : std::as_const(workers))
        worker->process->disconnect(this);
    for (Worker *worker : std::as_const(workers)) {
        if (worker->process->state() != QProcess::NotRunning) {
            qInfo().noquote()
                << "tool page closed during a run; waiting for the worker to end its batch"
                << IntegratedTools::toolKey(host.hostTool());
            worker->process->waitForFinished(-1);
        }
        delete worker->process;
        if (!worker->jobFilePath.isEmpty())
            QFile::remove(worker->jobFilePath);
        delete worker;
    }
    workers.clear();
}

QString WorkerRunner::workerBesideHelper(IntegratedTools::Tool tool, const QString &fileName)
{
    const QString helper = IntegratedTools::helperExecutablePath(tool);
    if (helper.isEmpty())
        return QString();
    return QDir(QFileInfo(helper).absolutePath()).filePath(fileName);
}

bool WorkerRunner::readyForRun()
{
    if (!workers.isEmpty())
        return false;
    if (host.listedPaths().isEmpty()) {
        QMessageBox::information(host.hostWidget(), toolText(QStringLiteral("尚未选择文件")),
                                 toolText(QStringLiteral("请先选择 PSD/PSB 文件或文件夹。")));
        return false;
    }
    // The run takes the documents in the order the rows show.
    host.settleRowOrder();
    return true;
}

WorkerRunner::Worker *WorkerRunner::workerOf(quint64 serial) const
{
    for (Worker *worker : workers) {
        if (worker->serial == serial)
            return worker;
    }
    return nullptr;
}

void WorkerRunner::startWorkerProcess(const QString &program, const QString &jobFilePath,
                                      const QProcessEnvironment &environment,
                                      const std::function<void(Worker &)> &beforeStart)
{
    // The process belongs to the page, as every widget of the run does; the runner deletes it
    // when its end has been handled or when the runner goes.
    auto *worker = new Worker;
    worker->process = new QProcess(processParent());
    worker->jobFilePath = jobFilePath;
    worker->serial = ++lastSerial;
    workers.append(worker);
    QProcess *process = worker->process;
    process->setProcessChannelMode(QProcess::SeparateChannels);

    // Every notification is checked against the running workers: a process whose end has been
    // handled is disconnected, but its queued notifications must never reach a later batch.
    // The runner is the context of every connection, so its destructor can cut them all at once.
    const quint64 serial = worker->serial;
    connect(process, &QProcess::readyReadStandardOutput, this, [this, serial] {
        Worker *w = workerOf(serial);
        if (!w || w->outputSliceScheduled)
            return;
        const qint64 since = w->sinceOutputHandled.isValid() ? w->sinceOutputHandled.elapsed()
                                                             : outputGatherMilliseconds;
        if (since >= outputGatherMilliseconds)
            readWorkerOutput(serial);
        else
            scheduleOutputSlice(*w, int(outputGatherMilliseconds - since));
    });
    connect(process, &QProcess::readyReadStandardError, this, [this, serial] {
        if (Worker *w = workerOf(serial))
            readWorkerErrors(*w);
    });
    connect(process, &QProcess::errorOccurred, this,
            [this, serial](QProcess::ProcessError error) {
                if (Worker *w = workerOf(serial))
                    onWorkerError(*w, error == QProcess::FailedToStart);
            });
    connect(process, &QProcess::finished, this,
            [this, serial](int exitCode, QProcess::ExitStatus status) {
                if (Worker *w = workerOf(serial))
                    onWorkerFinished(*w, exitCode,
                                     status == QProcess::CrashExit ? WorkerEnd::Crashed
                                                                   : WorkerEnd::Exited);
            });

    if (!program.isEmpty())
        process->setWorkingDirectory(QFileInfo(program).absolutePath());
    process->setProcessEnvironment(environment);
    if (beforeStart)
        beforeStart(*worker);
    process->start(program, {QStringLiteral("--job"), jobFilePath}, QIODevice::ReadWrite);
}

void WorkerRunner::releaseWorkerProcess(Worker &worker)
{
    worker.process->disconnect(this);
    worker.process->deleteLater();
    workers.removeOne(&worker);
    delete &worker;
}

void WorkerRunner::readWorkerOutput(quint64 serial)
{
    Worker *worker = workerOf(serial);
    if (!worker)
        return;
    worker->sinceOutputHandled.start();
    // The slice's log lines are laid out together, once, and stamped with one clock time.
    host.beginLogLines();
    ++slicesOpen;
    const auto endLines = qScopeGuard([this] {
        host.endLogLines();
        if (--slicesOpen == 0)
            logTimeText.clear();
    });
    QElapsedTimer turn;
    turn.start();
    do {
        worker->process->setReadChannel(QProcess::StandardOutput);
        const QList<ReportRecord> records =
            worker->outputBuffer.feed(worker->process->read(outputSliceBytes));
        for (const ReportRecord &record : records) {
            handleReport(*worker, record);
            // A record may end the worker's booking (a failed start seen through it, say).
            if (workerOf(serial) != worker)
                return;
        }
    } while (worker->process->bytesAvailable() > 0 && turn.elapsed() < outputTurnMilliseconds);
    if (worker->process->bytesAvailable() > 0) {
        scheduleOutputSlice(*worker);
    } else if (worker->endPending) {
        worker->endPending = false;
        if (!worker->jobFilePath.isEmpty()) {
            QFile::remove(worker->jobFilePath);
            worker->jobFilePath.clear();
        }
        onWorkerEnded(*worker, worker->pendingExitCode, worker->pendingEnd);
    }
}

void WorkerRunner::scheduleOutputSlice(Worker &worker, int delayMilliseconds)
{
    if (worker.outputSliceScheduled)
        return;
    worker.outputSliceScheduled = true;
    QTimer::singleShot(delayMilliseconds, this, [this, serial = worker.serial] {
        if (Worker *w = workerOf(serial)) {
            w->outputSliceScheduled = false;
            readWorkerOutput(serial);
        }
    });
}

void WorkerRunner::handleReport(Worker &worker, const ReportRecord &record)
{
    switch (record.kind) {
    case ReportKind::Log:
        // The worker's own words, in the page's language; the runtime log keeps them raw.
        host.appendLog(
            toolText(QStringLiteral("[%1] %2")).arg(sliceTimeText(), workerMessageText(record.message)));
        break;
    case ReportKind::Progress: {
        // 64-bit: a batch's units plus the documents before it may pass the 32-bit range.
        double current = record.current;
        qint64 total = record.total;
        mapProgress(worker, &current, &total);
        host.showProgress(current, total, record.text);
        break;
    }
    case ReportKind::Item:
    case ReportKind::Scan: // a scan's figures, for the runner that asked for one
        break;
    case ReportKind::Done:
        onDone(worker, record.summary);
        break;
    case ReportKind::Error:
        host.appendLog(
            toolText(QStringLiteral("导出错误：%1")).arg(workerMessageText(record.message)));
        break;
    }
}

void WorkerRunner::mapProgress(Worker &, double *, qint64 *) { }

QString WorkerRunner::sliceTimeText()
{
    // A slice is handled within outputTurnMilliseconds: its lines share the time of the first.
    if (slicesOpen == 0)
        return PageTexts::currentTimeText();
    if (logTimeText.isEmpty())
        logTimeText = PageTexts::currentTimeText();
    return logTimeText;
}

void WorkerRunner::readWorkerErrors(Worker &worker)
{
    const QString text = QString::fromUtf8(worker.process->readAllStandardError()).trimmed();
    if (!text.isEmpty())
        onWorkerErrorOutput(worker, text);
}

QObject *WorkerRunner::processParent()
{
    return host.hostWidget();
}

void WorkerRunner::onWorkerErrorOutput(Worker &, const QString &text)
{
    host.appendLog(toolText(QStringLiteral("后台详情：%1")).arg(text));
}

void WorkerRunner::onWorkerFinished(Worker &worker, int exitCode, WorkerEnd end)
{
    // The first report of the end counts (an error, say, before the "finished" that follows it).
    if (worker.endPending)
        return;
    worker.endPending = true;
    worker.pendingExitCode = exitCode;
    worker.pendingEnd = end;
    // Books the end at once when nothing is left to read, else after the last slice.
    readWorkerOutput(worker.serial);
}
