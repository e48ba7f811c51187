// The figures of the background scan in the file list of the slimming page: the removable
// column, the sizes after a run, and what a run may leave out.

#include "IntegratedToolPage.h"

#include "BackgroundScanner.h"
#include "Localisation.h"
#include "Platform.h"
#include "ToolDropTree.h"
#include "ToolFileRow.h"

#include <QDateTime>
#include <QFileInfo>
#include <QTimer>

#include <algorithm>

namespace {

using ScanState = IntegratedToolPage::ScanState;

// Sort keys of the removable column below every figure: a clean document sorts as 0 bytes.
constexpr qint64 unreadableSortKey = -1;
constexpr qint64 unknownSortKey = -2;

ScanState stateOf(const QTreeWidgetItem *row)
{
    return ScanState(row->data(NameColumn, ScanStateRole).toInt());
}

qint64 modifiedOf(const QFileInfo &info)
{
    return info.lastModified().toMSecsSinceEpoch();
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
    for (int i = 0; i < rowCount && paths.size() < limit; ++i) {
        const QTreeWidgetItem *row = fileList->topLevelItem(i);
        if (stateOf(row) == ScanState::Unknown && !row->data(NameColumn, ScanAttemptedRole).toBool())
            paths.append(row->data(NameColumn, PathRole).toString());
    }
    return paths;
}

void IntegratedToolPage::markScanAttempted(const QStringList &paths)
{
    for (const QString &path : paths) {
        if (QTreeWidgetItem *row = rowOf(path))
            row->setData(NameColumn, ScanAttemptedRole, true);
    }
}

void IntegratedToolPage::forgetScanAttempts(const QStringList &paths)
{
    for (const QString &path : paths) {
        if (QTreeWidgetItem *row = rowOf(path))
            row->setData(NameColumn, ScanAttemptedRole, QVariant());
    }
}

void IntegratedToolPage::setScanResult(const QString &path, const ScanResult &result)
{
    QTreeWidgetItem *row = rowOf(path);
    if (!row)
        return;
    const QFileInfo info(row->data(NameColumn, PathRole).toString());
    row->setData(NameColumn, ScanStateRole, int(result.state));
    row->setData(NameColumn, ScanSizeRole, info.size());
    row->setData(NameColumn, ScanModifiedRole, modifiedOf(info));
    row->setData(RemovableColumn, SortKeyRole,
                 result.state == ScanState::Removable ? result.bytesRemovable : 0);
    row->setData(RemovableColumn, ScanReasonRole, result.reason);
    showScanState(row);
    scheduleSummaryRefresh();
}

void IntegratedToolPage::scheduleSummaryRefresh()
{
    if (summaryRefreshPending)
        return;
    summaryRefreshPending = true;
    QTimer::singleShot(100, this, [this] {
        summaryRefreshPending = false;
        refreshSelectionSummary();
    });
}

IntegratedToolPage::ScanResult IntegratedToolPage::scanResultOf(const QString &path) const
{
    ScanResult result;
    if (const QTreeWidgetItem *row = rowOf(path)) {
        result.state = stateOf(row);
        if (result.state == ScanState::Removable)
            result.bytesRemovable = row->data(RemovableColumn, SortKeyRole).toLongLong();
        if (result.state == ScanState::Failed)
            result.reason = row->data(RemovableColumn, ScanReasonRole).toString();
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
        sortKey = row->data(RemovableColumn, SortKeyRole).toLongLong();
        text = dataSizeText(sortKey);
        break;
    case ScanState::Clean:
        sortKey = 0;
        text = toolText(QStringLiteral("无需清理"));
        break;
    case ScanState::Failed:
        sortKey = unreadableSortKey;
        toolTip = row->data(RemovableColumn, ScanReasonRole).toString();
        text = toolTip.isEmpty() ? toolText(QStringLiteral("无法读取")) : toolTip;
        break;
    }
    row->setText(RemovableColumn, text);
    row->setData(RemovableColumn, SortKeyRole, sortKey);
    row->setToolTip(RemovableColumn, toolTip);
}

qint64 IntegratedToolPage::removableTotal() const
{
    qint64 total = -1;
    const int rowCount = fileList->topLevelItemCount();
    for (int i = 0; i < rowCount; ++i) {
        const QTreeWidgetItem *row = fileList->topLevelItem(i);
        const ScanState state = stateOf(row);
        if (state == ScanState::Clean)
            total = std::max<qint64>(total, 0);
        if (state == ScanState::Removable)
            total = std::max<qint64>(total, 0) + row->data(RemovableColumn, SortKeyRole).toLongLong();
    }
    return total;
}

void IntegratedToolPage::rescan(const QStringList &paths)
{
    if (!scanner)
        return;
    for (const QString &path : paths) {
        if (QTreeWidgetItem *row = rowOf(path)) {
            row->setData(NameColumn, ScanStateRole, int(ScanState::Unknown));
            row->setData(NameColumn, ScanAttemptedRole, QVariant());
            showScanState(row);
        }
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
    const QFileInfo info(row->data(NameColumn, PathRole).toString());
    return info.isFile() && info.size() == row->data(NameColumn, ScanSizeRole).toLongLong()
        && modifiedOf(info) == row->data(NameColumn, ScanModifiedRole).toLongLong();
}

void IntegratedToolPage::showSizeAfterRun(const QString &path)
{
    QTreeWidgetItem *row = rowOf(path);
    if (!row)
        return;
    const qint64 before = row->data(SizeColumn, SortKeyRole).toLongLong();
    const qint64 after = QFileInfo(row->data(NameColumn, PathRole).toString()).size();
    row->setText(SizeColumn, dataSizeText(after));
    row->setData(SizeColumn, SortKeyRole, after);
    const QString toolTip = toolText(QStringLiteral("处理前 %1 → 处理后 %2"))
                                .arg(dataSizeText(before), dataSizeText(after));
    for (int column = 0; column < fileList->columnCount(); ++column) {
        if (column != RemovableColumn)
            row->setToolTip(column, toolTip);
    }
}
