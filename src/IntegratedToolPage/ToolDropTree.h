#pragma once

#include <QStringList>
#include <QTreeWidget>

#include <functional>

// The file list of the tool page. It accepts drops of local files and folders and hands their
// paths to the page; it never creates rows itself. The page fills and empties it.
//
// Declares no signals: the page reacts through the two function objects below.
class ToolDropTree : public QTreeWidget
{
public:
    explicit ToolDropTree(QWidget *parent);
    ~ToolDropTree() override;

    // Called with the normalised local paths of an accepted drop; empty by default.
    std::function<void(const QStringList &)> pathsDropped;
    // Called when the Delete key is pressed in the list; empty by default.
    std::function<void()> deletePressed;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    // Switches the "dropActive" look and makes the style sheet pick it up.
    void setDropActive(bool active);
    void paintEmptyHint();
};
