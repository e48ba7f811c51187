#pragma once

#include "IntegratedTools.h"

#include <QString>
#include <QStringList>

class BackgroundScanner;
class QWidget;

namespace Protocol {
struct LayerExportJob;
}

// What the runners (the slimming run, the layer-export run and the background scan) may ask of
// the page they work for: the listed documents and the options, the rows' statuses and scan
// figures, and the run display. The page implements it; the runners know nothing else of the
// page, so that they never include it and the page's files do not include each other in a
// circle.
class RunHost
{
public:
    // What a scan found of a document (see IntegratedToolPage for the column it fills).
    enum class ScanState { Unknown = 0, Removable = 1, Clean = 2, Failed = 3 };
    struct ScanResult
    {
        ScanState state = ScanState::Unknown;
        qint64 bytesRemovable = 0;
        // Why the document cannot be read (a failed scan), in the current language.
        QString reason;
    };

    // --- The host itself ---------------------------------------------------------------------

    // The tool of the page.
    virtual IntegratedTools::Tool hostTool() const = 0;
    // The widget message boxes of a run are shown over; also the parent of the runners and of
    // the run's worker processes.
    virtual QWidget *hostWidget() = 0;
    // True from the start of a run until its end.
    virtual bool isRunning() const = 0;
    // The page's background scan; null on the pages that have none.
    virtual BackgroundScanner *backgroundScanner() const = 0;

    // --- The list and the options ------------------------------------------------------------

    // Absolute paths of the listed files, in row order.
    virtual const QStringList &listedPaths() const = 0;
    virtual bool isListed(const QString &path) const = 0;
    // Puts the rows (and paths) in the order the header shows now.
    virtual void settleRowOrder() = 0;
    virtual bool deepCleanChecked() const = 0;
    virtual void applyLayerExportOptions(Protocol::LayerExportJob *job) const = 0;

    // --- Rows --------------------------------------------------------------------------------

    virtual void setFileStatus(const QString &path, const QString &text,
                               const QString &toolTip = QString()) = 0;
    virtual void setAllFileStatuses(const QString &text) = 0;
    virtual QStringList fileStatusesOf(const QString &path) const = 0;
    virtual void refreshSelectionSummary() = 0;
    virtual void showSizeAfterRun(const QString &path) = 0;

    // --- Scan figures ------------------------------------------------------------------------

    virtual QStringList pathsToScan(int limit) const = 0;
    virtual void markScanAttempted(const QStringList &paths) = 0;
    virtual void forgetScanAttempts(const QStringList &paths) = 0;
    virtual void setScanResult(const QString &path, const ScanResult &result) = 0;
    virtual bool isKnownClean(const QString &path) const = 0;
    virtual void rescan(const QStringList &paths) = 0;

    // --- Run display -------------------------------------------------------------------------

    virtual void appendLog(const QString &line) = 0;
    // Lines appended from one call of beginLogLines to the matching endLogLines (calls nest)
    // are laid out and scrolled to together, at the end: a worker's slice of output gives many.
    virtual void beginLogLines() = 0;
    virtual void endLogLines() = 0;
    virtual void showStatus(const QString &text) = 0;
    virtual void beginRunDisplay(const QString &status) = 0;
    // `workerStatus` is the worker's own text, put in the page's language when it is shown (most
    // progress records never are: see IntegratedToolPage::showProgress).
    virtual void showProgress(double current, qint64 total, const QString &workerStatus) = 0;
    virtual void endRunDisplay() = 0;
    virtual void showRunComplete(int maximum) = 0;

protected:
    ~RunHost() = default;
};
