// Starting work from the page: the start button's dispatch, the checks made before a run
// exists, and the elapsed-time display.

#include "IntegratedToolPage.h"

#include "Localisation.h"

#include <QLabel>
#include <QMessageBox>
#include <QProcess>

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

void IntegratedToolPage::startSlimmingRun()
{
    if (workerProcess && workerProcess->state() != QProcess::NotRunning)
        return;
    if (selectedPaths.isEmpty()) {
        QMessageBox::information(this, toolText(QStringLiteral("尚未选择文件")),
                                 toolText(QStringLiteral("请先选择 PSD/PSB 文件或文件夹。")));
        return;
    }
    // The batch runner takes over from here.
}

void IntegratedToolPage::startLayerExport()
{
    if (workerProcess && workerProcess->state() != QProcess::NotRunning)
        return;
    if (selectedPaths.isEmpty()) {
        QMessageBox::information(this, toolText(QStringLiteral("尚未选择文件")),
                                 toolText(QStringLiteral("请先选择 PSD/PSB 文件或文件夹。")));
        return;
    }
    // The layer-export runner takes over from here.
}

void IntegratedToolPage::launchImageResize()
{
    // The image-resize launcher takes over here; it checks nothing before starting.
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
