// The layer-export runner: one job for the whole list, run by the layer-export worker as a child
// process whose report lines drive the page like a slimming batch.

#include "IntegratedToolPage.h"

#include "Localisation.h"
#include "protocol/jobwriter.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QProgressBar>
#include <QTimer>

namespace {

const char layerExportWorkerName[] = "Faircombe.exe";

// Only the folder of the helper's path is used: the worker is expected beside that program.
QString layerExportWorkerPath()
{
    const QString helper = IntegratedTools::helperExecutablePath(IntegratedTools::LayerExport);
    return QDir(QFileInfo(helper).absolutePath()).filePath(QLatin1String(layerExportWorkerName));
}

} // namespace

// A missing worker or an unwritten job file returns before beginRunDisplay, so neither leaves the
// page showing a run.
void IntegratedToolPage::startLayerExport()
{
    if (!readyForWorkerRun())
        return;

    const QString worker = layerExportWorkerPath();
    if (!QFileInfo(worker).isFile()) {
        QMessageBox::warning(this, toolText(QStringLiteral("无法开始导出")),
                             toolText(QStringLiteral("后台导出组件不存在：%1")).arg(worker));
        return;
    }

    // Option controls that are missing give the defaults of the job.
    Protocol::LayerExportJob job;
    // Absolute paths keep the job independent of the worker's working directory.
    for (const QString &path : std::as_const(selectedPaths))
        job.files.append(QFileInfo(path).absoluteFilePath());
    if (layerOutputEdit)
        job.output = layerOutputEdit->text().trimmed();
    // Found by object name: if the name changes, the job silently keeps its default.
    if (const auto *trim = findChild<QCheckBox *>(QStringLiteral("layerTrimTransparency")))
        job.trimTransparency = trim->isChecked();
    if (const auto *sizing = findChild<QComboBox *>(QStringLiteral("layerSizingMode")))
        job.sizingMode = sizing->currentData().toString();

    QString error;
    // An empty path signals failure; the detail goes to the runtime log, while the user sees a
    // general message.
    const QString jobPath = Protocol::writeLayerExportJobFile(job, &error);
    if (jobPath.isEmpty()) {
        qWarning().noquote() << "layer export job file not written" << error;
        QMessageBox::warning(this, toolText(QStringLiteral("无法开始导出")),
                             toolText(QStringLiteral("无法创建临时导出任务文件。")));
        return;
    }
    // Kept in a member because onWorkerFinished deletes the file once the worker has ended. The
    // buffer is emptied so that output left from an earlier run cannot mix with this worker's
    // records.
    jobFilePath = jobPath;
    outputBuffer.clear();

    beginRunDisplay(toolText(QStringLiteral("正在扫描图层...")));

    appendLog(toolText(QStringLiteral("[%1] 开始页内直接导出，共 %2 个 PSD/PSB；不会打开第二个程序窗口。"))
                  .arg(currentTimeText(), QString::number(selectedPaths.size())));
    // The rows keep this text during the run, since handleReport applies ITEM records on a
    // slimming page only; finishLayerExport then sets them all from the exit code.
    setAllFileStatuses(toolText(QStringLiteral("等待导出")));

    startWorkerProcess(worker, &IntegratedToolPage::onExportWorkerError);
}
