// Starting work from the page: the start button's dispatch, the worker process shared by the
// slimming and layer-export runners, and the elapsed-time display.

#include "IntegratedToolPage.h"

#include "Localisation.h"
#include "Platform.h"

#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QProgressBar>
#include <QTimer>

void IntegratedToolPage::startProcessing()
{
    switch (tool) {
    case IntegratedTools::ImageResize:
        launchImageResize();
        break;
    case IntegratedTools::LayerExport:
        startLayerExport();
        break;
    default:
        startSlimmingRun();
        break;
    }
}

bool IntegratedToolPage::isSlimmingPage() const
{
    return tool != IntegratedTools::ImageResize && tool != IntegratedTools::LayerExport;
}

void IntegratedToolPage::startWorkerProcess(const QString &program,
                                            void (IntegratedToolPage::*errorHandler)(bool))
{
    auto *process = new QProcess(this);
    workerProcess = process;
    process->setProcessChannelMode(QProcess::SeparateChannels);

    // Every notification is checked against the current worker: a process whose end has been
    // handled is disconnected, but its queued notifications must never reach a later batch.
    // `this` is the context of every connection, so the destructor can cut them all at once.
    connect(process, &QProcess::readyReadStandardOutput, this, [this, process] {
        if (process == workerProcess)
            readWorkerOutput();
    });
    connect(process, &QProcess::readyReadStandardError, this, [this, process] {
        if (process == workerProcess)
            readWorkerErrors();
    });
    connect(process, &QProcess::errorOccurred, this,
            [this, process, errorHandler](QProcess::ProcessError error) {
                if (process == workerProcess)
                    (this->*errorHandler)(error == QProcess::FailedToStart);
            });
    connect(process, &QProcess::finished, this,
            [this, process](int exitCode, QProcess::ExitStatus status) {
                if (process == workerProcess)
                    onWorkerFinished(exitCode, status == QProcess::CrashExit ? WorkerEnd::Crashed
                                                                              : WorkerEnd::Exited);
            });

    // An empty program (no worker could be provided) fails to start and is reported through
    // the error handler like any other failed start.
    if (!program.isEmpty())
        process->setWorkingDirectory(QFileInfo(program).absolutePath());
    // On Windows the worker finds the runtime DLLs in the program's own folder this way.
    process->setProcessEnvironment(Platform::helperProcessEnvironment());
    process->start(program, {QStringLiteral("--job"), jobFilePath}, QIODevice::ReadWrite);
}

QString IntegratedToolPage::formatDuration(qint64 seconds)
{
    if (seconds < 0)
        return QStringLiteral("--:--:--");
    const auto twoDigits = [](qint64 value) {
        return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
    };
    return QStringLiteral("%1:%2:%3")
        .arg(twoDigits(seconds / 3600), twoDigits((seconds % 3600) / 60), twoDigits(seconds % 60));
}

void IntegratedToolPage::updateElapsedTime()
{
    if (!elapsedLabel || !runClock.isValid())
        return;
    elapsedLabel->setText(toolText(QStringLiteral("已用时间：%1"))
                              .arg(formatDuration(runClock.elapsed() / 1000)));
}

bool IntegratedToolPage::readyForWorkerRun()
{
    if (workerProcess && workerProcess->state() != QProcess::NotRunning)
        return false;
    if (selectedPaths.isEmpty()) {
        QMessageBox::information(this, toolText(QStringLiteral("尚未选择文件")),
                                 toolText(QStringLiteral("请先选择 PSD/PSB 文件或文件夹。")));
        return false;
    }
    return true;
}

void IntegratedToolPage::beginRunDisplay(const QString &status)
{
    progressBar->setRange(0, 0);
    progressBar->setValue(0);
    statusLabel->setText(status);
    if (elapsedLabel)
        elapsedLabel->setText(toolText(QStringLiteral("已用时间：00:00:00")));
    if (remainingLabel)
        remainingLabel->setText(toolText(QStringLiteral("剩余时间：--:--:--")));
    runClock.start();
    tickTimer->start();
    setRunning(true);
}
