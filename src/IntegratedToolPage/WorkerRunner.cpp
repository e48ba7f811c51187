// The worker process of a run: start, report records, standard error and the one handling of
// its end, shared by the slimming and layer-export runners.

#include "WorkerRunner.h"

#include "IntegratedToolPage.h"
#include "Localisation.h"
#include "WorkerMessageText.h"

#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QTimer>

using Protocol::ReportKind;
using Protocol::ReportRecord;

namespace {

// The worker's output is read in slices of this many bytes (some thousand report lines), and
// slices are handled for at most this long before the event loop gets its turn.
constexpr qint64 outputSliceBytes = 64 * 1024;
constexpr qint64 outputTurnMilliseconds = 25;

} // namespace

WorkerRunner::WorkerRunner(IntegratedToolPage &page) : QObject(&page), page(page) { }

WorkerRunner::~WorkerRunner()
{
    // Closing the window during a run. The worker replaces documents through a backup; killing
    // it between its renames would leave a document under the backup name only. So the running
    // worker finishes on its own: its notifications are cut first (nothing is booked into a
    // half-destroyed page), then the runner waits for the process to end and deletes its job
    // file. Pending batches are dropped: the zero-delay timer that would start the next one has
    // the runner as its context and dies with it.
    if (workerProcess) {
        workerProcess->disconnect(this);
        if (workerProcess->state() != QProcess::NotRunning) {
            qInfo().noquote()
                << "tool page closed during a run; waiting for the worker to end its batch"
                << IntegratedTools::toolKey(page.tool);
            workerProcess->waitForFinished(-1);
        }
        delete workerProcess;
        workerProcess = nullptr;
    }
    if (!jobFilePath.isEmpty())
        QFile::remove(jobFilePath);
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
    if (workerProcess && workerProcess->state() != QProcess::NotRunning)
        return false;
    if (page.selectedPaths.isEmpty()) {
        QMessageBox::information(&page, toolText(QStringLiteral("尚未选择文件")),
                                 toolText(QStringLiteral("请先选择 PSD/PSB 文件或文件夹。")));
        return false;
    }
    return true;
}

void WorkerRunner::startWorkerProcess(const QString &program,
                                      const QProcessEnvironment &environment)
{
    // The process belongs to the page, as every widget of the run does; the runner deletes it
    // when its end has been handled or when the runner goes.
    auto *process = new QProcess(&page);
    workerProcess = process;
    endPending = false;
    process->setProcessChannelMode(QProcess::SeparateChannels);

    // Every notification is checked against the current worker: a process whose end has been
    // handled is disconnected, but its queued notifications must never reach a later batch.
    // The runner is the context of every connection, so its destructor can cut them all at once.
    connect(process, &QProcess::readyReadStandardOutput, this, [this, process] {
        if (process == workerProcess)
            readWorkerOutput();
    });
    connect(process, &QProcess::readyReadStandardError, this, [this, process] {
        if (process == workerProcess)
            readWorkerErrors();
    });
    connect(process, &QProcess::errorOccurred, this, [this, process](QProcess::ProcessError error) {
        if (process == workerProcess)
            onWorkerError(error == QProcess::FailedToStart);
    });
    connect(process, &QProcess::finished, this,
            [this, process](int exitCode, QProcess::ExitStatus status) {
                if (process == workerProcess)
                    onWorkerFinished(exitCode,
                                     status == QProcess::CrashExit ? WorkerEnd::Crashed
                                                                   : WorkerEnd::Exited);
            });

    if (!program.isEmpty())
        process->setWorkingDirectory(QFileInfo(program).absolutePath());
    process->setProcessEnvironment(environment);
    process->start(program, {QStringLiteral("--job"), jobFilePath}, QIODevice::ReadWrite);
}

void WorkerRunner::releaseWorkerProcess()
{
    workerProcess->disconnect(this);
    workerProcess->deleteLater();
    workerProcess = nullptr;
}

void WorkerRunner::readWorkerOutput()
{
    if (!workerProcess)
        return;
    QElapsedTimer turn;
    turn.start();
    do {
        workerProcess->setReadChannel(QProcess::StandardOutput);
        const QList<ReportRecord> records =
            outputBuffer.feed(workerProcess->read(outputSliceBytes));
        for (const ReportRecord &record : records)
            handleReport(record);
        if (!workerProcess)
            return;
    } while (workerProcess->bytesAvailable() > 0 && turn.elapsed() < outputTurnMilliseconds);
    if (workerProcess->bytesAvailable() > 0) {
        scheduleOutputSlice();
    } else if (endPending) {
        endPending = false;
        if (!jobFilePath.isEmpty()) {
            QFile::remove(jobFilePath);
            jobFilePath.clear();
        }
        onWorkerEnded(pendingExitCode, pendingEnd);
    }
}

void WorkerRunner::scheduleOutputSlice()
{
    if (outputSliceScheduled)
        return;
    outputSliceScheduled = true;
    QTimer::singleShot(0, this, [this, process = workerProcess] {
        outputSliceScheduled = false;
        if (process == workerProcess)
            readWorkerOutput();
    });
}

void WorkerRunner::handleReport(const ReportRecord &record)
{
    switch (record.kind) {
    case ReportKind::Log:
        // The worker's own words, in the page's language; the runtime log keeps them raw.
        page.appendLog(
            toolText(QStringLiteral("[%1] %2"))
                .arg(IntegratedToolPage::currentTimeText(), workerMessageText(record.message)));
        break;
    case ReportKind::Progress: {
        // 64-bit: a batch's units plus the documents before it may pass the 32-bit range.
        double current = record.current;
        qint64 total = record.total;
        mapProgress(&current, &total);
        page.showProgress(current, total, workerMessageText(record.text));
        break;
    }
    case ReportKind::Item:
    case ReportKind::Scan: // a scan's figures, for the runner that asked for one
        break;
    case ReportKind::Done:
        onDone(record.summary);
        break;
    case ReportKind::Error:
        page.appendLog(
            toolText(QStringLiteral("导出错误：%1")).arg(workerMessageText(record.message)));
        break;
    }
}

void WorkerRunner::mapProgress(double *, qint64 *) const { }

void WorkerRunner::readWorkerErrors()
{
    if (!workerProcess)
        return;
    const QString text = QString::fromUtf8(workerProcess->readAllStandardError()).trimmed();
    if (!text.isEmpty())
        page.appendLog(toolText(QStringLiteral("后台详情：%1")).arg(text));
}

void WorkerRunner::onWorkerFinished(int exitCode, WorkerEnd end)
{
    // The first report of the end counts (an error, say, before the "finished" that follows it).
    if (!workerProcess || endPending)
        return;
    endPending = true;
    pendingExitCode = exitCode;
    pendingEnd = end;
    // Books the end at once when nothing is left to read, else after the last slice.
    readWorkerOutput();
}
