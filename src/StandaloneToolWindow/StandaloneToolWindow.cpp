#include "StandaloneToolWindow.h"

#include "IntegratedToolPage.h"

#include <QCloseEvent>
#include <QIcon>
#include <QSettings>

StandaloneToolWindow::StandaloneToolWindow(IntegratedTools::Tool tool, QWidget *parent)
    : QMainWindow(parent), tool(tool)
{
    setObjectName(QStringLiteral("standaloneToolWindow"));
    // The title keeps the language of this moment: a language change restarts the program.
    setWindowTitle(IntegratedTools::toolDisplayTitle(tool));
    setWindowIcon(QIcon(IntegratedTools::toolIconResource(tool)));
    setMinimumSize(820, 600);
    resize(1180, 790);

    // A value the toolkit cannot restore is ignored by it and leaves the size above.
    const QByteArray geometry = QSettings().value(geometrySettingsKey(tool)).toByteArray();
    if (!geometry.isEmpty())
        restoreGeometry(geometry);

    page = new IntegratedToolPage(tool, this, true);
    page->setCloseRequestHandler([this] { close(); });
    page->setSettingsRequestHandler([this] { showSettingsDialog(); });
    page->setHelpRequestHandler([this] { showHelpDialog(); });
    setCentralWidget(page);
}

StandaloneToolWindow::~StandaloneToolWindow() = default;

void StandaloneToolWindow::addPaths(const QStringList &paths)
{
    if (page)
        page->addPaths(paths, true);
}

QString StandaloneToolWindow::geometrySettingsKey(IntegratedTools::Tool tool)
{
    return QStringLiteral("standaloneTools/%1/geometry").arg(IntegratedTools::toolKey(tool));
}

void StandaloneToolWindow::closeEvent(QCloseEvent *event)
{
    // Saved whatever started the close: the title bar, the page's back button or the system.
    QSettings().setValue(geometrySettingsKey(tool), saveGeometry());
    QMainWindow::closeEvent(event);

    // A closed window takes no more paths. A batch that is still running is waited for when the
    // page goes (it is never killed), which can take long; until then a new launch must not
    // hand its paths to this process, which would never show them.
    if (event->isAccepted() && releaseInstance)
        releaseInstance();
}
