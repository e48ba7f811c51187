// The layer-export runner: one job for the whole list, run by the layer-export worker as a child
// process whose report lines drive the page like a slimming batch.

#include "LayerExportRunner.h"

#include "RunHost.h"
#include "Localisation.h"
#include "PageTexts.h"
#include "Platform.h"
#include "protocol/workercontract.h"
#include "protocol/jobwriter.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>

namespace {

const char layerExportWorkerName[] = "Faircombe.exe";

} // namespace

LayerExportRunner::LayerExportRunner(RunHost &host) : WorkerRunner(host) { }

void LayerExportRunner::start()
{
    if (!readyForRun())
        return;

    const QString worker =
        workerBesideHelper(IntegratedTools::LayerExport, QLatin1String(layerExportWorkerName));
    if (!QFileInfo(worker).isFile()) {
        QMessageBox::warning(host.hostWidget(), toolText(QStringLiteral("无法开始导出")),
                             toolText(QStringLiteral("后台导出组件不存在：%1")).arg(worker));
        return;
    }

    Protocol::LayerExportJob job;
    for (const QString &path : std::as_const(host.listedPaths()))
        job.files.append(QFileInfo(path).absoluteFilePath());
    host.applyLayerExportOptions(&job);

    QString error;
    const QString jobPath = Protocol::writeLayerExportJobFile(job, &error);
    if (jobPath.isEmpty()) {
        qWarning().noquote() << "layer export job file not written" << error;
        QMessageBox::warning(host.hostWidget(), toolText(QStringLiteral("无法开始导出")),
                             toolText(QStringLiteral("无法创建临时导出任务文件。")));
        return;
    }
    host.beginRunDisplay(toolText(QStringLiteral("正在扫描图层...")));

    host.appendLog(
        toolText(
            QStringLiteral("[%1] 开始页内直接导出，共 %2 个 PSD/PSB；不会打开第二个程序窗口。"))
            .arg(PageTexts::currentTimeText(),
                 QString::number(host.listedPaths().size())));
    host.setAllFileStatuses(toolText(QStringLiteral("等待导出")));

    workerProgram = worker;
    // An outside program, which may look for the runtime DLLs beside Hollick.exe.
    startWorkerProcess(worker, jobPath, Platform::helperProcessEnvironment());
}

void LayerExportRunner::onDone(Worker &, const Protocol::DoneSummary &summary)
{
    host.appendLog(toolText(QStringLiteral("完成：导出 %1，跳过 %2，失败 %3。"))
                       .arg(QString::number(summary.exported), QString::number(summary.skipped),
                            QString::number(summary.failed)));
}

void LayerExportRunner::onWorkerError(Worker &worker, bool failedToStart)
{
    // A failed start ends with exit code 0, also when it is reported while the process still
    // shows "Starting" (see SlimmingBatchRunner::onWorkerError); a crash carries its own code
    // and is left to the "finished" notification.
    if (worker.process->exitCode() != Protocol::exitStatus(Protocol::WorkerExitCode::AllSucceeded))
        return;
    if (failedToStart || worker.process->state() == QProcess::NotRunning)
        onWorkerFinished(worker, Protocol::exitStatus(Protocol::WorkerExitCode::NotStarted),
                         WorkerEnd::FailedToStart);
}

void LayerExportRunner::onWorkerEnded(Worker &worker, int exitCode, WorkerEnd end)
{
    if (end == WorkerEnd::FailedToStart) {
        // It never ran: no exit code of its own, but the user needs to know which program.
        host.showStatus(toolText(QStringLiteral("导出失败")));
        host.appendLog(toolText(QStringLiteral("后台导出程序无法启动：%1"))
                           .arg(QDir::toNativeSeparators(workerProgram)));
    } else if (exitCode != Protocol::exitStatus(Protocol::WorkerExitCode::AllSucceeded)) {
        host.showStatus(toolText(QStringLiteral("导出失败")));
        host.appendLog(toolText(QStringLiteral("后台导出异常结束，退出码：%1"))
                           .arg(Platform::exitCodeText(exitCode)));
    } else {
        host.showRunComplete(0);
        host.showStatus(toolText(QStringLiteral("处理完成")));
    }
    // Only the exit code decides, whatever the DONE record said.
    host.setAllFileStatuses(
        toolText(exitCode != Protocol::exitStatus(Protocol::WorkerExitCode::AllSucceeded)
                     ? QStringLiteral("失败")
                     : QStringLiteral("已完成")));
    host.endRunDisplay();
    releaseWorkerProcess(worker);
}
