#pragma once

#include "Platform.h"

#include <QString>
#include <QTreeWidgetItem>
#include <QVariant>

// The columns of the tool page's file list. The removable column exists on the slimming page
// only; it comes last among the logical columns (so that the others keep their places) and is
// shown before the status column.
enum ToolFileColumn {
    NameColumn = 0,
    LocationColumn = 1,
    SizeColumn = 2,
    StatusColumn = 3,
    RemovableColumn = 4,
};

// Roles of a row's data. Column 0 keeps the row's identity; a column whose order is not that of
// its text keeps a sort key. The scan's bookkeeping is kept in the row's members, not in its
// data: a change of an item's data is a change of the view's model, which the view answers
// (and, sorted by that column, answers by moving the row).
enum ToolFileRole {
    // The absolute path with "/" separators.
    PathRole = Qt::UserRole,
    // A number (qint64) that orders the column: bytes for the size, the removable bytes for the
    // removable column (a clean document 0, unknown and unreadable ones below).
    SortKeyRole = Qt::UserRole + 1,
};

// A row of the file list, sorted by its columns' sort keys where they have one and by their texts
// in the language's order otherwise.
class ToolFileRow : public QTreeWidgetItem
{
public:
    using QTreeWidgetItem::QTreeWidgetItem;

    // IntegratedToolPage::ScanState as an int; the bytes a run would give back (a removable
    // document); why the scan could not read it (a failed one), in the current language.
    int scanState = 0;
    qint64 bytesRemovable = 0;
    QString scanReason;
    // True once a scan worker was given the document and gave no answer.
    bool scanAttempted = false;
    // The file as it was when a scan worker was last given it, taken before the worker could
    // read it; and that state once the scan answered. A run trusts a clean scan only while the
    // file is still in the state the worker read: a save during the scan makes it differ.
    Platform::FileIdentity askedState;
    Platform::FileIdentity scannedState;
    // The bytes the row adds to the list's total size: its size as listed, after a run, or as
    // the last full refresh of the counts line read it (0 for a file gone).
    qint64 countedBytes = 0;

    QVariant data(int column, int role) const override
    {
        ++dataReads;
        return QTreeWidgetItem::data(column, role);
    }
    // Reads of any row's data, by the page or the view: lets a test see work that grows with
    // the number of rows where it should not.
    static inline quint64 dataReads = 0;

    bool operator<(const QTreeWidgetItem &other) const override
    {
        const int column = treeWidget() ? treeWidget()->sortColumn() : 0;
        const QVariant mine = data(column, SortKeyRole);
        const QVariant theirs = other.data(column, SortKeyRole);
        if (mine.isValid() && theirs.isValid() && mine != theirs)
            return mine.toLongLong() < theirs.toLongLong();
        const int byText = QString::localeAwareCompare(text(column), other.text(column));
        if (byText != 0)
            return byText < 0;
        // Equal keys: the path decides, so that an order is the same every time.
        return data(NameColumn, PathRole).toString() < other.data(NameColumn, PathRole).toString();
    }
};
