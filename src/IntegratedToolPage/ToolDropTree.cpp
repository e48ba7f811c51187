/*
 * Turns drags that carry URLs into a list of local paths for the page, and paints a framed hint
 * while the list has no rows. Entering with URLs switches the highlight on, and leaving or
 * dropping switches it off. Drags without URLs go to the base class until the drop, which is
 * handled here alone. Drop and Delete reach the page through callbacks that may be empty, so each
 * is tested before it is called.
 */
#include "ToolDropTree.h"

#include "Localisation.h"
#include "Theme.h"

#include <QColor>
#include <QDir>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QPen>
#include <QStyle>
#include <QUrl>

namespace {

const char dropActiveProperty[] = "dropActive";

} // namespace

ToolDropTree::ToolDropTree(QWidget *parent) : QTreeWidget(parent)
{
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    // Rows can't be dragged out or moved by hand; the view only receives.
    setDragDropMode(QAbstractItemView::DropOnly);
    setDefaultDropAction(Qt::CopyAction);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
}

ToolDropTree::~ToolDropTree() = default;

void ToolDropTree::setDropActive(bool active)
{
    setProperty(dropActiveProperty, active);
    // Property selectors are only evaluated when the widget is polished.
    style()->unpolish(this);
    style()->polish(this);
    viewport()->update();
}

void ToolDropTree::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Delete && deletePressed) {
        deletePressed();
        event->accept();
        return;
    }
    QTreeWidget::keyPressEvent(event);
}

void ToolDropTree::paintEvent(QPaintEvent *event)
{
    QTreeWidget::paintEvent(event);
    // Painted after the base class so that its background doesn't cover the hint.
    if (topLevelItemCount() == 0)
        paintEmptyHint();
}

void ToolDropTree::paintEmptyHint()
{
    const bool dark = isDarkTheme();
    const QColor frameLine(dark ? "#60a5fa" : "#2463d4");
    const QColor frameFill(dark ? "#202731" : "#f7f9fc");
    const QColor textColour(dark ? "#d7e0ea" : "#243f65");

    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing);

    const QRect area = viewport()->rect();
    painter.setPen(QPen(frameLine, 1.5, Qt::DashLine, Qt::SquareCap, Qt::BevelJoin));
    painter.setBrush(frameFill);
    painter.drawRoundedRect(QRectF(18, 18, area.width() - 36, area.height() - 36), 5, 5);

    QFont font = painter.font();
    font.setPointSize(11);
    font.setWeight(QFont::Bold);
    painter.setFont(font);
    painter.setPen(textColour);
    // The text is inset further than the frame: a 400 by 300 viewport gives a 364 by 264 frame and
    // a 332 by 254 text area.
    painter.drawText(area.adjusted(34, 23, -34, -23), Qt::AlignCenter,
                     toolText(QStringLiteral("将文件或文件夹拖到这里\n也可以使用上方的选择按钮")));
}

void ToolDropTree::dragEnterEvent(QDragEnterEvent *event)
{
    // Any URL passes here; whether it is local is settled in dropEvent.
    if (!event->mimeData()->hasUrls()) {
        QTreeWidget::dragEnterEvent(event);
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    setDropActive(true);
}

void ToolDropTree::dragMoveEvent(QDragMoveEvent *event)
{
    if (!event->mimeData()->hasUrls()) {
        QTreeWidget::dragMoveEvent(event);
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void ToolDropTree::dragLeaveEvent(QDragLeaveEvent *event)
{
    setDropActive(false);
    QTreeWidget::dragLeaveEvent(event);
}

void ToolDropTree::dropEvent(QDropEvent *event)
{
    QStringList paths;
    const QList<QUrl> urls = event->mimeData()->urls();
    for (const QUrl &url : urls) {
        // Non-local URLs are skipped, so two files and a web link give two paths. Cleaning turns
        // "/a/b/../c/" into "/a/c".
        if (url.isLocalFile())
            paths.append(QDir::cleanPath(url.toLocalFile()));
    }
    // No leave event follows a drop, so the highlight is cleared here, ahead of the early return.
    setDropActive(false);

    // Rows are made by the page only; the tree's own drop handling is never used.
    if (paths.isEmpty() || !pathsDropped) {
        event->ignore();
        return;
    }
    pathsDropped(paths);
    // Reports a copy even if the source proposed a move, so that it keeps its files.
    event->setDropAction(Qt::CopyAction);
    event->accept();
}
