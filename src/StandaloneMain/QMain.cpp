#include "QMain.h"

#include "FolivraVersion.h"
#include "InstanceGuard.h"
#include "IntegratedTools.h"
#include "RuntimeLog.h"
#include "SelfTest.h"
#include "SettingsStore.h"
#include "QtTranslations.h"
#include "StandaloneToolWindow.h"
#include "StartupArguments.h"
#include "StartupExitCodes.h"

#include <QApplication>
#include <QDebug>
#include <QIcon>

#include <memory>

namespace {

const QString applicationStyleSheet = QStringLiteral(
    "QMainWindow, QWidget { font-family:'Segoe UI Variable','Segoe UI'; font-size:9pt; "
    "color:#253247; }"
    "QMainWindow { background:#eef1f5; }"
    "QToolTip { background:#ffffff; color:#253247; border:1px solid #aebaca; padding:5px; }");

int runToolWindow(IntegratedTools::Tool tool, const QStringList &receivedPaths)
{
    // The guard outlives the window: the window is destroyed first when this returns.
    InstanceGuard guard(tool);
    switch (guard.acquire()) {
    case InstanceGuard::Role::Failed:
        return StartupExitCodes::InstanceFailure;
    case InstanceGuard::Role::Later:
        return guard.handOver(receivedPaths);
    case InstanceGuard::Role::First:
        break;
    }

    StandaloneToolWindow window(tool);
    window.addPaths(receivedPaths);
    switch (guard.openEndpoint(window, receivedPaths)) {
    case InstanceGuard::Endpoint::HandedOver:
        return 0;
    case InstanceGuard::Endpoint::Failed:
        return StartupExitCodes::InstanceFailure;
    case InstanceGuard::Endpoint::Listening:
        break;
    }

    // Closing the window gives the role up at once, also when the page then still waits for a
    // running batch, and so does a language change before it starts the program again: a new
    // process must find no ending instance to hand its paths to.
    window.releaseInstance = [&guard] { guard.release(); };
    window.show();
    const int result = QApplication::exec();
    // Whatever ended the loop, the role is given up before the window (and with it the page,
    // which waits for a running batch) is destroyed.
    guard.release();
    return result;
}

} // namespace

int qMain(int argc, char **argv)
{
    auto application = std::make_unique<QApplication>(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Folivra"));
    QCoreApplication::setApplicationName(QStringLiteral("Folivra"));
    QCoreApplication::setApplicationVersion(QStringLiteral(FOLIVRA_VERSION));
    configureSettingsStore();
    // Qt's own texts in the interface language; the language changes only with a restart.
    const bool qtTranslated = installQtTranslations();

    IntegratedTools::Tool tool = IntegratedTools::PsdSlim;
    if (!IntegratedTools::standaloneTool(&tool))
        return StartupExitCodes::NoTool;

    QApplication::setWindowIcon(QIcon(IntegratedTools::toolIconResource(tool)));
    application->setStyleSheet(applicationStyleSheet);

    const QStringList arguments = QCoreApplication::arguments();
    if (hasSelfTestOption(arguments))
        return runStandaloneSelfTest(tool);

    RuntimeLog::initialize();
    RuntimeLog::recordReleaseHistory();
    if (!qtTranslated)
        qWarning().noquote() << "Qt translation for the interface language is not in this build";

    const QStringList receivedPaths = collectReceivedPaths(arguments);
    qInfo().noquote() << "standalone invocation" << IntegratedTools::toolKey(tool)
                      << "received_paths=" << receivedPaths.size();

    return runToolWindow(tool, receivedPaths);
}
