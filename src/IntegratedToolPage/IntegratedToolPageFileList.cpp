// The file list of the tool page: intake of files and folders, removal, clearing, the summary
// line and the per-row status.

#include "IntegratedToolPage.h"

#include "BackgroundScanner.h"
#include "PageTimingProbe.h"
#include "Localisation.h"
#include "PageTexts.h"
#include "Platform.h"
#include "ToolDropTree.h"
#include "ToolFileRow.h"

#include <QAbstractItemView>
#include <QDebug>
#include <QDirIterator>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QListView>
#include <QProgressBar>
#include <QScrollBar>
#include <QSet>
#include <QSignalBlocker>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QPlainTextEdit>
#include <QTime>
#include <QTreeView>
#include <QTreeWidgetItem>

namespace {

const char selectedPathsProperty[] = "selectedToolPaths";

// Candidates of one input path: the file itself, or the files a folder holds (hidden and system
// entries left out, folder links not followed), in the order the walk yields them.
void appendCandidates(const QString &path, bool recursive, QStringList *candidates)
{
    const QFileInfo info(path);
    if (info.isFile()) {
        candidates->append(info.absoluteFilePath());
    } else if (info.isDir()) {
        QDirIterator walk(info.absoluteFilePath(), QDir::Files | QDir::NoDotAndDotDot,
                          recursive ? QDirIterator::Subdirectories : QDirIterator::NoIteratorFlags);
        while (walk.hasNext())
            candidates->append(walk.next());
    }
    // Anything else (missing, neither file nor folder) gives nothing and is not counted.
}

} // namespace

void IntegratedToolPage::appendLog(const QString &text)
{
    // Laying out one line of several hundred KiB without spaces (a worker message quoting a
    // hostile layer name, say) takes the text view minutes; such a line is shown cut short.
    constexpr qsizetype maxLineLength = 4000;
    QString line = text;
    if (line.size() > maxLineLength) {
        const qsizetype cut =
            line.at(maxLineLength - 1).isHighSurrogate() ? maxLineLength - 1 : maxLineLength;
        line = line.left(cut) + QChar(0x2026);
    }

    // Worker output and file names are inserted through a cursor as plain text, exactly as they
    // are, so that a batch of lines is one edit of the document (beginLogLines). Like the view's
    // own append, the new line is scrolled into view when the view was showing the end.
    // Within a batch of lines the layout (and with it the scroll range) waits for the batch's
    // end, which scrolls for them all.
    QScrollBar *scroll = logView->verticalScrollBar();
    const bool atEnd = logLineBatches == 0 && scroll->value() >= scroll->maximum();
    QTextCursor cursor(logView->document());
    cursor.movePosition(QTextCursor::End);
    if (!logView->document()->isEmpty())
        cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
    cursor.insertText(line, QTextCharFormat());
    scrollLogToEndIf(atEnd);
}

void IntegratedToolPage::beginLogLines()
{
    if (logLineBatches++ != 0)
        return;
    QScrollBar *scroll = logView->verticalScrollBar();
    logAtEndBeforeBatch = scroll->value() >= scroll->maximum();
    // One edit of the document: it is laid out once, when the edit ends.
    QTextCursor(logView->document()).beginEditBlock();
}

void IntegratedToolPage::endLogLines()
{
    if (logLineBatches == 0 || --logLineBatches != 0)
        return;
    QTextCursor(logView->document()).endEditBlock();
    scrollLogToEndIf(logAtEndBeforeBatch);
}

void IntegratedToolPage::scrollLogToEndIf(bool atEnd)
{
    if (atEnd) {
        QScrollBar *scroll = logView->verticalScrollBar();
        scroll->setValue(scroll->maximum());
    }
}

void IntegratedToolPage::storeSelectedPaths()
{
    setProperty(selectedPathsProperty, selectedPaths);
}

void IntegratedToolPage::addPaths(const QStringList &paths, bool recursive)
{
    const QStringList accepted = IntegratedTools::toolFileExtensions(tool);

    QStringList candidates;
    for (const QString &path : paths)
        appendCandidates(path, recursive, &candidates);

    // Listed paths in the form the file system compares them (Poster.psd and poster.psd are two
    // files on Linux, one on Windows), so that a long list is not searched once per candidate.
    QSet<QString> listed;
    listed.reserve(selectedPaths.size() + candidates.size());
    for (const QString &path : std::as_const(selectedPaths))
        listed.insert(Platform::pathComparisonKey(path));

    int added = 0;
    int rejected = 0;
    const QString waiting = toolText(QStringLiteral("等待处理"));
    const QLocale sizes = sizeLocale();
    QList<QTreeWidgetItem *> newRows;
    for (const QString &candidate : std::as_const(candidates)) {
        const QFileInfo info(candidate);
        const QString absolute = info.absoluteFilePath();
        if (!info.isFile() || !accepted.contains(info.suffix().toLower())) {
            ++rejected;
            continue;
        }
        const QString key = Platform::pathComparisonKey(absolute);
        if (listed.contains(key))
            continue;
        listed.insert(key);
        selectedPaths.append(absolute);

        auto *row = new ToolFileRow;
        row->setText(NameColumn, info.fileName());
        row->setData(NameColumn, PathRole, absolute);
        row->setText(LocationColumn, QDir::toNativeSeparators(info.absolutePath()));
        row->setText(SizeColumn, PageTexts::dataSizeText(info.size(), sizes));
        row->setData(SizeColumn, SortKeyRole, info.size());
        row->setText(StatusColumn, waiting);
        showScanState(row);
        row->countedBytes = info.size();
        bookSize(row, 1);
        newRows.append(row);
        rowsByKey.insert(key, row);
        ++added;
    }

    // All rows in one insertion: one by one, a sorted list would place each row and the view
    // lay out the list again per row. Sorting is off meanwhile and sorts once when turned on
    // again (rows keep the order they came in while no header was clicked).
    if (!newRows.isEmpty()) {
        const bool sorting = fileList->isSortingEnabled();
        fileList->setSortingEnabled(false);
        fileList->addTopLevelItems(newRows);
        if (sorting)
            fileList->setSortingEnabled(true);
    }

    // A sorted list places new rows by their keys; the paths follow the rows.
    if (fileList->sortColumn() >= 0)
        takePathOrderFromRows();
    else
        storeSelectedPaths();
    if (added != 0 || rejected != 0) {
        appendLog(toolText(QStringLiteral("[%1] 已加入 %2 个文件，忽略 %3 个不适用文件。"))
                      .arg(PageTexts::currentTimeText(), QString::number(added), QString::number(rejected)));
    }
    qInfo().noquote() << "integrated tool path list" << IntegratedTools::toolKey(tool)
                      << "added=" << added << "rejected=" << rejected
                      << "total=" << selectedPaths.size();
    showSummary();
    if (added != 0)
        fitColumns();
    if (timingProbe && added != 0)
        timingProbe->listed();
    if (scanner && added != 0)
        scanner->resume();
}

void IntegratedToolPage::fitColumns()
{
    // The view measures the rows on screen and a bounded number of others
    // (QHeaderView::resizeContentsPrecision), not every row.
    fileList->resizeColumnToContents(NameColumn);
    fileList->resizeColumnToContents(SizeColumn);
}

void IntegratedToolPage::takePathOrderFromRows()
{
    // Reading the rows may carry out a sort still pending, which calls this again: the list is
    // built apart and taken whole.
    QStringList paths;
    const int rowCount = fileList->topLevelItemCount();
    paths.reserve(rowCount);
    for (int i = 0; i < rowCount; ++i)
        paths.append(fileList->topLevelItem(i)->data(NameColumn, PathRole).toString());
    selectedPaths = paths;
    storeSelectedPaths();
    scanCursor = 0;
}

void IntegratedToolPage::refreshSelectionSummary()
{
    // Each file's size read again (a file that disappeared counts 0 bytes): a pass over the
    // file system, done when asked for, and after a run, but never per change of a row.
    qint64 total = 0;
    const int rowCount = fileList->topLevelItemCount();
    for (int i = 0; i < rowCount; ++i) {
        auto *row = static_cast<ToolFileRow *>(fileList->topLevelItem(i));
        const QFileInfo info(row->data(NameColumn, PathRole).toString());
        row->countedBytes = info.isFile() ? info.size() : 0;
        total += row->countedBytes;
    }
    listedBytes = total;
    showSummary();
}

void IntegratedToolPage::showSummary()
{
    const qint64 totalBytes = listedBytes;

    const QString count = QString::number(selectedPaths.size());
    const QString supported =
        IntegratedTools::toolFileExtensions(tool).join(QStringLiteral(" / ")).toUpper();
    // The slimming page adds what the documents scanned so far would give back, once the scan
    // knows a figure.
    const qint64 removable = scanner ? removableTotal() : -1;
    if (removable >= 0)
        countsLabel->setText(toolText(QStringLiteral("%1 个文件  |  %2  |  可释放 %3  |  支持：%4"))
                                 .arg(count, PageTexts::dataSizeText(totalBytes), PageTexts::dataSizeText(removable), supported));
    else
        countsLabel->setText(toolText(QStringLiteral("%1 个文件  |  %2  |  支持：%3"))
                                 .arg(count, PageTexts::dataSizeText(totalBytes), supported));

    if (layerSelectedCountLabel)
        layerSelectedCountLabel->setText(
            toolText(QStringLiteral("已选 %1 个 PSD / PSB")).arg(count));
}

void IntegratedToolPage::clearFileList()
{
    selectedPaths.clear();
    fileList->clear();
    rowsByKey.clear();
    listedBytes = 0;
    removableBytes = 0;
    figureCount = 0;
    scanCursor = 0;
    storeSelectedPaths();
    if (scanner)
        scanner->stop();
    progressBar->setValue(0);
    statusLabel->setText(toolText(QStringLiteral("就绪")));
    appendLog(toolText(QStringLiteral("[%1] 已清空文件列表。")).arg(PageTexts::currentTimeText()));
    showSummary();
}

int IntegratedToolPage::removeSelectedRows()
{
    const QList<QTreeWidgetItem *> rows = fileList->selectedItems();
    QSet<QString> removedKeys;
    removedKeys.reserve(rows.size());
    for (QTreeWidgetItem *row : rows) {
        const QString path = row->data(NameColumn, PathRole).toString();
        const QString key = Platform::pathComparisonKey(path);
        removedKeys.insert(key);
        rowsByKey.remove(key);
        bookSize(row, -1);
        bookFigure(row, -1);
        delete row;
    }
    // One pass over the paths, not one per removed row.
    if (!rows.isEmpty()) {
        selectedPaths.removeIf([&removedKeys](const QString &path) {
            return removedKeys.contains(Platform::pathComparisonKey(path));
        });
        scanCursor = 0;
    }
    storeSelectedPaths();
    if (scanner && !rows.isEmpty())
        scanner->onRowsRemoved();
    return int(rows.size());
}

void IntegratedToolPage::removeSelectedFiles()
{
    const int removed = removeSelectedRows();
    if (removed > 0) {
        appendLog(toolText(QStringLiteral("[%1] 已移除 %2 个选中文件。"))
                      .arg(PageTexts::currentTimeText(), QString::number(removed)));
    }
    showSummary();
}

void IntegratedToolPage::deleteSelectedRows()
{
    removeSelectedRows();
    showSummary();
}

void IntegratedToolPage::setFileStatus(const QString &path, const QString &text,
                                       const QString &toolTip)
{
    QTreeWidgetItem *row = rowOf(path);
    if (!row)
        return;
    holdSortFor(StatusColumn);
    // The tool tips are set quietly (the view asks for them when it shows one; told of each,
    // a list sorted by name would place the row again per tool tip), the status text last.
    // The removable column keeps its own tool tip (why the scan could not read the document).
    {
        const QSignalBlocker quiet(fileList->model());
        for (int column = 0; column < fileList->columnCount(); ++column) {
            if (column != RemovableColumn)
                row->setToolTip(column, toolTip);
        }
    }
    row->setText(StatusColumn, text);
}

void IntegratedToolPage::setAllFileStatuses(const QString &text)
{
    holdSortFor(StatusColumn);
    // Every row at once, quietly, and the view drawn again once.
    {
        const QSignalBlocker quiet(fileList->model());
        const int rowCount = fileList->topLevelItemCount();
        for (int i = 0; i < rowCount; ++i) {
            QTreeWidgetItem *row = fileList->topLevelItem(i);
            row->setText(StatusColumn, text);
            for (int column = 0; column < fileList->columnCount(); ++column) {
                if (column != RemovableColumn)
                    row->setToolTip(column, QString());
            }
        }
    }
    fileList->viewport()->update();
}

QStringList IntegratedToolPage::fileStatusesOf(const QString &path) const
{
    // A path is listed once at most (addPaths keeps one row per comparison key).
    QStringList statuses;
    if (const QTreeWidgetItem *row = rowOf(path))
        statuses.append(row->text(StatusColumn));
    return statuses;
}

void IntegratedToolPage::chooseFiles()
{
    const QStringList files =
        QFileDialog::getOpenFileNames(this, IntegratedTools::toolDisplayTitle(tool), QString(),
                                      IntegratedTools::toolFileDialogFilter(tool));
    addPaths(files, false);
}

void IntegratedToolPage::chooseFolders()
{
    // The platform dialogs pick a single folder only; the toolkit's own dialog can be switched to
    // multiple selection.
    QFileDialog dialog(this, toolText(QStringLiteral("选择一个或多个文件夹")));
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setFileMode(QFileDialog::Directory);
    for (QListView *view : dialog.findChildren<QListView *>())
        view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    for (QTreeView *view : dialog.findChildren<QTreeView *>())
        view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    if (dialog.exec() == QDialog::Accepted)
        addPaths(dialog.selectedFiles(), true);
}
