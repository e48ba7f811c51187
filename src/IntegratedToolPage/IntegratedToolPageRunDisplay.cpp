// The run as the page draws it for its runner: status text, progress bar, elapsed time and the
// remaining-time estimate, and the running state of the page.

#include "IntegratedToolPage.h"

#include "Localisation.h"
#include "WorkerMessageText.h"

#include <QLabel>
#include <QProgressBar>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <limits>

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
    elapsedLabel->setText(
        toolText(QStringLiteral("已用时间：%1")).arg(formatDuration(runClock.elapsed() / 1000)));
}

void IntegratedToolPage::showStatus(const QString &text)
{
    showHeldProgress();
    statusLabel->setText(text);
    statusLabel->setToolTip(text);
}

void IntegratedToolPage::beginRunDisplay(const QString &status)
{
    // What a run before held back is no part of this one.
    heldProgress.reset();
    progressTimer->stop();
    sinceProgressShown.invalidate();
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

void IntegratedToolPage::showProgress(double current, qint64 total, const QString &workerStatus)
{
    // A worker reports on every step of every document, far more often than anyone can read:
    // each shown record costs the bar, two labels and their repaint.
    if (sinceProgressShown.isValid() && sinceProgressShown.elapsed() < progressDisplayInterval) {
        heldProgress = HeldProgress{current, total, workerStatus};
        if (!progressTimer->isActive())
            progressTimer->start(int(progressDisplayInterval - sinceProgressShown.elapsed()));
        return;
    }
    heldProgress.reset();
    progressTimer->stop();
    drawProgress(current, total, workerStatus);
}

void IntegratedToolPage::showHeldProgress()
{
    progressTimer->stop();
    if (!heldProgress)
        return;
    const HeldProgress held = *heldProgress;
    heldProgress.reset();
    drawProgress(held.current, held.total, held.workerStatus);
}

void IntegratedToolPage::drawProgress(double current, qint64 total, const QString &workerStatus)
{
    sinceProgressShown.start();
    total = std::min<qint64>(total, std::numeric_limits<int>::max());
    // A new value repaints the bar at once, outside the page's one paint of the turn, unless its
    // updates are off meanwhile; turned on again, it is painted with the rest.
    progressBar->setUpdatesEnabled(false);
    progressBar->setRange(0, int(total));
    progressBar->setValue(int(std::clamp<qint64>(qRound64(current), 0, total)));
    progressBar->setTextVisible(true);
    progressBar->setUpdatesEnabled(true);
    const QString status = workerMessageText(workerStatus);
    statusLabel->setText(status);
    statusLabel->setToolTip(status);

    if (remainingLabel && current > 0 && runClock.isValid()) {
        const qint64 elapsed = runClock.elapsed() / 1000;
        // Rounded down, also below zero: progress beyond the total gives a negative estimate,
        // shown as "--:--:--", as soon as a whole second has passed.
        // A tiny share done gives a huge estimate: kept within what a duration can show.
        const double estimate =
            std::min((double(total) - current) * double(elapsed) / current, 1e12);
        const qint64 remaining = qint64(std::floor(estimate + 1e-9));
        remainingLabel->setText(
            toolText(QStringLiteral("剩余时间：%1")).arg(formatDuration(remaining)));
    }
}

void IntegratedToolPage::showRunComplete(int maximum)
{
    showHeldProgress();
    if (maximum < 1)
        maximum = progressBar->maximum() < 1 ? 100 : progressBar->maximum();
    progressBar->setRange(0, maximum);
    progressBar->setValue(maximum);
    if (remainingLabel)
        remainingLabel->setText(toolText(QStringLiteral("剩余时间：00:00:00")));
}

void IntegratedToolPage::endRunDisplay()
{
    showHeldProgress();
    tickTimer->stop();
    setRunning(false);
}
