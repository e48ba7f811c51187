// The figures of the background scan in the file list of the slimming page: the removable
// column, the sizes after a run, and what a run may leave out.

#include "IntegratedToolPage.h"

#include "BackgroundScanner.h"
#include "Localisation.h"
#include "PageTexts.h"
#include "Platform.h"
#include "ToolDropTree.h"
#include "ToolFileRow.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHeaderView>
#include <QSignalBlocker>
#include <QTimer>

#include <algorithm>

namespace {

using ScanState = IntegratedToolPage::ScanState;

// Sort keys of the removable column below every figure: a clean document sorts as 0 bytes.
constexpr qint64 unreadableSortKey = -1;
constexpr qint64 unknownSortKey = -2;

ToolFileRow *fileRow(QTreeWidgetItem *row)
{
    return static_cast<ToolFileRow *>(row);
}

const ToolFileRow *fileRow(const QTreeWidgetItem *row)
{
    return static_cast<const ToolFileRow *>(row);
}

ScanState stateOf(const QTreeWidgetItem *row)
{
    return ScanState(fileRow(row)->scanState);
}

} // namespace

QTreeWidgetItem *IntegratedToolPage::rowOf(const QString &path) const
{
    return rowsByKey.value(Platform::pathComparisonKey(QFileInfo(path).absoluteFilePath()));
}

bool IntegratedToolPage::isListed(const QString &path) const
{
    return rowOf(path) != nullptr;
}

QStringList IntegratedToolPage::pathsToScan(int limit) const
{
    QStringList paths;
    const int rowCount = fileList->topLevelItemCount();
    // The rows before the cursor are known or given out; the first candidate found is where
    // the next call starts (it is given out by then, or still waiting).
    int i = std::clamp(scanCursor, 0, rowCount);
    bool cursorSet = false;
    for (; i < rowCount && paths.size() < limit; ++i) {
        const QTreeWidgetItem *row = fileList->topLevelItem(i);
        if (stateOf(row) == ScanState::Unknown && !fileRow(row)->scanAttempted) {
            if (!cursorSet) {
                scanCursor = i;
                cursorSet = true;
            }
            paths.append(row->data(NameColumn, PathRole).toString());
        }
    }
    if (!cursorSet)
        scanCursor = i;
    return paths;
}

void IntegratedToolPage::markScanAttempted(const QStringList &paths)
{
    for (const QString &path : paths) {
        if (QTreeWidgetItem *row = rowOf(path)) {
            fileRow(row)->scanAttempted = true;
            // Taken before the worker is started: a save while the worker reads makes the
            // file differ from this, so the run does not trust what the worker saw.
            fileRow(row)->askedState =
                Platform::fileIdentity(row->data(NameColumn, PathRole).toString());
        }
    }
}

void IntegratedToolPage::forgetScanAttempts(const QStringList &paths)
{
    for (const QString &path : paths) {
        if (QTreeWidgetItem *row = rowOf(path))
            fileRow(row)->scanAttempted = false;
    }
    scanCursor = 0;
}

void IntegratedToolPage::setScanResult(const QString &path, const ScanResult &result)
{
    QTreeWidgetItem *row = rowOf(path);
    if (!row)
        return;
    holdSortFor(RemovableColumn);
    bookFigure(row, -1);
    ToolFileRow *fields = fileRow(row);
    fields->scanState = int(result.state);
    // What the worker read is the file as it was before the worker started, not as it is now.
    fields->scannedState = fields->askedState;
    fields->bytesRemovable = result.state == ScanState::Removable ? result.bytesRemovable : 0;
    fields->scanReason = result.reason;
    showScanState(row);
    bookFigure(row, 1);
    scheduleSummaryRefresh();
}

void IntegratedToolPage::bookSize(const QTreeWidgetItem *row, int sign)
{
    listedBytes += sign * fileRow(row)->countedBytes;
}

void IntegratedToolPage::bookFigure(const QTreeWidgetItem *row, int sign)
{
    switch (stateOf(row)) {
    case ScanState::Removable:
        removableBytes += sign * fileRow(row)->bytesRemovable;
        figureCount += sign;
        break;
    case ScanState::Clean:
        figureCount += sign;
        break;
    case ScanState::Unknown:
    case ScanState::Failed:
        break;
    }
}

namespace {

// How long the list must go without a change to a held sort column before it is sorted.
constexpr int quietSortMilliseconds = 150;

} // namespace

int IntegratedToolPage::heldSortLimit() const
{
    return std::max(100, fileList->topLevelItemCount() / 4);
}

void IntegratedToolPage::holdSortFor(int column)
{
    if (fileList->sortColumn() != column)
        return;
    if (!sortHeld) {
        if (!fileList->isSortingEnabled())
            return;
        sortHeld = true;
        heldSortChanges = 0;
        // The header keeps showing the order and taking clicks; the order it shows when the
        // hold ends is the one the rows take.
        QHeaderView *header = fileList->header();
        fileList->setSortingEnabled(false);
        header->setSortIndicatorShown(true);
        header->setSectionsClickable(true);
    }
    // The change itself reaches the rows after this returns: the sort comes in a later turn.
    if (++heldSortChanges >= heldSortLimit())
        sortTimer->start(0);
    else
        sortTimer->start(quietSortMilliseconds);
}

void IntegratedToolPage::settleRowOrder()
{
    sortTimer->stop();
    if (!sortHeld)
        return;
    sortHeld = false;
    heldSortChanges = 0;
    // Sorts by the header's column and order, which ends in takePathOrderFromRows.
    fileList->setSortingEnabled(true);
}

void IntegratedToolPage::forgetFigure(QTreeWidgetItem *row)
{
    holdSortFor(RemovableColumn);
    bookFigure(row, -1);
    fileRow(row)->scanState = int(ScanState::Unknown);
    fileRow(row)->scanAttempted = false;
    showScanState(row);
    scanCursor = 0;
}

void IntegratedToolPage::scheduleSummaryRefresh()
{
    if (summaryRefreshPending)
        return;
    summaryRefreshPending = true;
    QTimer::singleShot(100, this, [this] {
        summaryRefreshPending = false;
        showSummary();
    });
}

IntegratedToolPage::ScanResult IntegratedToolPage::scanResultOf(const QString &path) const
{
    ScanResult result;
    if (const QTreeWidgetItem *row = rowOf(path)) {
        result.state = stateOf(row);
        if (result.state == ScanState::Removable)
            result.bytesRemovable = fileRow(row)->bytesRemovable;
        if (result.state == ScanState::Failed)
            result.reason = fileRow(row)->scanReason;
    }
    return result;
}

void IntegratedToolPage::showScanState(QTreeWidgetItem *row)
{
    if (fileList->columnCount() <= RemovableColumn)
        return;
    QString text;
    QString toolTip;
    qint64 sortKey = unknownSortKey;
    switch (stateOf(row)) {
    case ScanState::Unknown:
        text = QStringLiteral("—");
        break;
    case ScanState::Removable:
        sortKey = fileRow(row)->bytesRemovable;
        text = PageTexts::dataSizeText(sortKey, sizeLocale());
        break;
    case ScanState::Clean:
        sortKey = 0;
        text = toolText(QStringLiteral("无需清理"));
        break;
    case ScanState::Failed:
        sortKey = unreadableSortKey;
        toolTip = fileRow(row)->scanReason;
        text = toolTip.isEmpty() ? toolText(QStringLiteral("无法读取")) : toolTip;
        break;
    }
    // One change of the cell for the view, not three: the key and the tool tip are set quietly
    // and the text last.
    {
        const QSignalBlocker quiet(fileList->model());
        row->setData(RemovableColumn, SortKeyRole, sortKey);
        row->setToolTip(RemovableColumn, toolTip);
    }
    row->setText(RemovableColumn, text);
}

qint64 IntegratedToolPage::removableTotal() const
{
    return figureCount > 0 ? removableBytes : -1;
}

void IntegratedToolPage::rescan(const QStringList &paths)
{
    if (!scanner)
        return;
    for (const QString &path : paths) {
        if (QTreeWidgetItem *row = rowOf(path))
            forgetFigure(row);
    }
    scheduleSummaryRefresh();
    scanner->resume();
}

void IntegratedToolPage::rescanAll()
{
    if (!scanner)
        return;
    // What the running scan says no longer holds (it was asked with the other option, say).
    scanner->stop();
    rescan(selectedPaths);
}

bool IntegratedToolPage::isKnownClean(const QString &path) const
{
    const QTreeWidgetItem *row = rowOf(path);
    if (!row || stateOf(row) != ScanState::Clean)
        return false;
    return Platform::sameFileState(fileRow(row)->scannedState,
                                   Platform::fileIdentity(row->data(NameColumn, PathRole).toString()));
}

void IntegratedToolPage::showSizeAfterRun(const QString &path)
{
    QTreeWidgetItem *row = rowOf(path);
    if (!row)
        return;
    const qint64 before = row->data(SizeColumn, SortKeyRole).toLongLong();
    const qint64 after = QFileInfo(row->data(NameColumn, PathRole).toString()).size();
    holdSortFor(SizeColumn);
    bookSize(row, -1);
    {
        const QSignalBlocker quiet(fileList->model());
        row->setData(SizeColumn, SortKeyRole, after);
    }
    const QLocale sizes = sizeLocale();
    row->setText(SizeColumn, PageTexts::dataSizeText(after, sizes));
    fileRow(row)->countedBytes = after;
    bookSize(row, 1);
    // What the scan found was about the document before the run: it no longer holds, and the
    // row shows no figure until the document is scanned again.
    if (scanner)
        forgetFigure(row);
    scheduleSummaryRefresh();
    const QString toolTip = toolText(QStringLiteral("处理前 %1 → 处理后 %2"))
                                .arg(PageTexts::dataSizeText(before, sizes),
                                     PageTexts::dataSizeText(after, sizes));
    const QSignalBlocker quiet(fileList->model());
    for (int column = 0; column < fileList->columnCount(); ++column) {
        if (column != RemovableColumn)
            row->setToolTip(column, toolTip);
    }
}
