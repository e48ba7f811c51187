// The slimming batch runner: checks and confirmations before a run, the batches of at most 20
// documents (a very large document alone), one worker process per batch, and the run summary.
// The report handling while a batch runs and the booking at its end are in
// IntegratedToolPageReports.cpp.

#include "IntegratedToolPage.h"

#include "Localisation.h"
#include "protocol/jobwriter.h"

#include <QCheckBox>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <limits>

namespace {

constexpr int batchSize = 20;
constexpr qint64 veryLargeDocumentBytes = Q_INT64_C(4) * 1024 * 1024 * 1024;        // 4 GiB
constexpr int confirmationCount = 200;
constexpr qint64 confirmationTotalBytes = Q_INT64_C(20) * 1024 * 1024 * 1024;      // 20 GiB

// A missing file counts 0 bytes.
qint64 documentSize(const QString &path)
{
    return QFileInfo(path).size();
}

bool isVeryLarge(const QString &path)
{
    return documentSize(path) > veryLargeDocumentBytes;
}

// The worker next to the extracted copy that the helper location provides. Empty when no copy
// could be provided: joining the file name to the folder of an empty path would name a
// "Tamsley.exe" in whatever folder happens to be current.
QString slimmingWorkerPath()
{
    const QString helper = IntegratedTools::helperExecutablePath(IntegratedTools::PsdSlim);
    if (helper.isEmpty())
        return QString();
    return QDir(QFileInfo(helper).absolutePath()).filePath(IntegratedTools::helperFileName());
}

} // namespace

void IntegratedToolPage::startSlimmingRun()
{
    if (!readyForWorkerRun())
        return;

    const QString worker = slimmingWorkerPath();
    if (worker.isEmpty() || !QFileInfo(worker).isFile()) {
        const QString shown = worker.isEmpty() ? IntegratedTools::helperFileName() : worker;
        QMessageBox::warning(this, toolText(QStringLiteral("无法开始处理")),
                             toolText(QStringLiteral("后台瘦身组件不存在：%1")).arg(shown));
        return;
    }

    qint64 totalBytes = 0;
    qint64 largestBytes = 0;
    QList<qint64> weightSums{0};
    for (const QString &path : std::as_const(selectedPaths)) {
        const qint64 size = documentSize(path);
        totalBytes += size;
        largestBytes = std::max(largestBytes, size);
        // An empty or missing document still takes a step of the bar.
        weightSums.append(weightSums.constLast() + std::max<qint64>(size, 1));
    }

    if (selectedPaths.size() > confirmationCount || totalBytes > confirmationTotalBytes) {
        const QString text = toolText(QStringLiteral(
            "已选择 %1 个文件（%2）。为了避免长队列导致后台解析器内存持续增长，程序会每 %3 个文件自动完成一个安全批次并重启后台组件。\n\n处理期间，每个文件所在目录必须保留可用临时空间，且单个 PSD/PSB 的解析可能占用数倍于文件大小的内存。不会覆盖未经结构校验的文件。是否继续？"))
                                 .arg(QString::number(selectedPaths.size()),
                                      dataSizeText(totalBytes), QString::number(batchSize));
        const auto answer = QMessageBox::question(
            this, toolText(QStringLiteral("大批量 PSD/PSB 处理确认")), text,
            QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
        if (answer != QMessageBox::Yes)
            return;
    }
    if (largestBytes > veryLargeDocumentBytes) {
        const QString text = toolText(QStringLiteral(
            "队列中包含大于 %1 的单个文件。该文件会在独立安全批次中处理，需要足够的磁盘临时空间与可用内存；内存不足、文件被占用或格式不受支持时，该项会标记为失败，其余文件将继续处理。是否继续？"))
                                 .arg(dataSizeText(veryLargeDocumentBytes));
        const auto answer = QMessageBox::warning(
            this, toolText(QStringLiteral("超大 PSD/PSB 文件提示")), text,
            QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
        if (answer != QMessageBox::Yes)
            return;
    }

    outputBuffer.clear();
    runWeightSums = weightSums;
    beginRunDisplay(toolText(QStringLiteral("正在读取 PSD/PSB...")));

    const auto *deepClean = findChild<QCheckBox *>(QStringLiteral("psdDeepClean"));
    const bool deep = deepClean && deepClean->isChecked();
    // Two whole lines, so that each language says "on" and "off" in its own words.
    appendLog(toolText(deep ? QStringLiteral("[%1] 开始无 Photoshop 安全瘦身，共 %2 个文件；深度清理：开启。")
                            : QStringLiteral("[%1] 开始无 Photoshop 安全瘦身，共 %2 个文件；深度清理：关闭。"))
                  .arg(currentTimeText(), QString::number(selectedPaths.size())));
    setAllFileStatuses(toolText(QStringLiteral("等待处理")));

    pendingPaths = selectedPaths;
    batchPaths.clear();
    dispatchedCount = 0;
    completedCount = 0;
    failedCount = 0;
    bytesSavedTotal = 0;

    startNextSlimmingBatch();
}

void IntegratedToolPage::startNextSlimmingBatch()
{
    if (pendingPaths.isEmpty()) {
        finishSlimmingRun();
        return;
    }

    // A very large document runs alone: it ends the batch before it, or, at the head of the
    // queue, forms a batch of one.
    int length = int(std::min<qsizetype>(batchSize, pendingPaths.size()));
    for (int i = 0; i < length; ++i) {
        if (isVeryLarge(pendingPaths.at(i))) {
            length = i == 0 ? 1 : i;
            break;
        }
    }

    batchPaths = pendingPaths.mid(0, length);
    pendingPaths.remove(0, length);
    batchDoneSeen = false;
    lastFailureText.clear();
    batchExported = 0;
    batchFailed = 0;
    batchBytesSaved = 0;

    // The option stays usable during a run, so every batch reads it again.
    Protocol::SlimmingJob job;
    const auto *deepClean = findChild<QCheckBox *>(QStringLiteral("psdDeepClean"));
    job.deep = deepClean && deepClean->isChecked();
    for (const QString &path : std::as_const(batchPaths))
        job.files.append(QFileInfo(path).absoluteFilePath());

    QString error;
    const QString jobPath = Protocol::writeSlimmingJobFile(job, &error);
    if (jobPath.isEmpty()) {
        qWarning().noquote() << "slimming job file not written" << error;
        abandonRunWithoutJobFile(length);
        return;
    }
    jobFilePath = jobPath;
    outputBuffer.clear();

    const QString first = QString::number(dispatchedCount + 1);
    const QString last = QString::number(dispatchedCount + length);
    statusLabel->setText(toolText(QStringLiteral("正在处理第 %1-%2 项（每批 %3 项）"))
                             .arg(first, last, QString::number(batchSize)));
    appendLog(toolText(QStringLiteral("开始瘦身批次：第 %1-%2 项，共 %3 项。"))
                  .arg(first, last, QString::number(selectedPaths.size())));

    startWorkerProcess(slimmingWorkerPath(), &IntegratedToolPage::onSlimmingWorkerError);
}

void IntegratedToolPage::abandonRunWithoutJobFile(int batchLength)
{
    QMessageBox::warning(this, toolText(QStringLiteral("无法继续处理")),
                         toolText(QStringLiteral("无法创建瘦身任务临时文件，剩余文件未被修改。")));
    for (const QString &path : std::as_const(batchPaths))
        setFileStatus(path, toolText(QStringLiteral("未开始")));
    // The rest of the queue is dropped; its rows keep "等待处理" and it is not counted.
    pendingPaths.clear();
    batchPaths.clear();
    failedCount += batchLength;
    startNextSlimmingBatch();
}

void IntegratedToolPage::finishSlimmingRun()
{
    tickTimer->stop();
    const int maximum = int(std::clamp<qint64>(qint64(selectedPaths.size()) * 100, 1,
                                               std::numeric_limits<int>::max()));
    progressBar->setRange(0, maximum);
    progressBar->setValue(maximum);
    statusLabel->setText(failedCount != 0
                             ? toolText(QStringLiteral("处理完成，%1 项失败"))
                                   .arg(QString::number(failedCount))
                             : toolText(QStringLiteral("处理完成")));
    if (remainingLabel)
        remainingLabel->setText(toolText(QStringLiteral("剩余时间：00:00:00")));
    appendLog(toolText(QStringLiteral("瘦身任务结束：完成 %1 项，失败 %2 项，累计节省 %3。"))
                  .arg(QString::number(completedCount), QString::number(failedCount),
                       dataSizeText(bytesSavedTotal)));
    setRunning(false);
}
