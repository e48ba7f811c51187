#pragma once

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

// Roles of a row's data. Column 0 keeps the row's identity and its scan bookkeeping; a column
// whose order is not that of its text keeps a sort key.
enum ToolFileRole {
    // The absolute path with "/" separators.
    PathRole = Qt::UserRole,
    // A number (qint64) that orders the column: bytes for the size, the removable bytes for the
    // removable column (a clean document 0, unknown and unreadable ones below).
    SortKeyRole = Qt::UserRole + 1,
    // IntegratedToolPage::ScanState as an int.
    ScanStateRole = Qt::UserRole + 2,
    // True once a scan worker was given the document and gave no answer.
    ScanAttemptedRole = Qt::UserRole + 3,
    // The file's size and modification time (ms since the epoch) when the scan answered.
    ScanSizeRole = Qt::UserRole + 4,
    ScanModifiedRole = Qt::UserRole + 5,
    // Why a scan could not read the document, in the current language.
    ScanReasonRole = Qt::UserRole + 6,
};

// A row of the file list, sorted by its columns' sort keys where they have one and by their texts
// in the language's order otherwise.
class ToolFileRow : public QTreeWidgetItem
{
public:
    using QTreeWidgetItem::QTreeWidgetItem;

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
