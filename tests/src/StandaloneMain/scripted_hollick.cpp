// Hollick with a scripted user, for the process tests: the real start-up (qMain, the instance
// guard, the window, the event loop and the end), plus a user who acts on the shown window.
//
// Environment:
//   FOLIVRA_SCRIPTED_CLOSE_WHEN  a file path. Once the window is shown the user presses the
//                                start button, and closes the window as soon as this file
//                                exists (the stand-in worker creates it when its batch has
//                                begun).
// Without it the program is plain Hollick.

#include "IntegratedToolPage.h"
#include "QMain.h"
#include "StandaloneToolWindow.h"

#include <QApplication>
#include <QFileInfo>
#include <QTimer>

#include <memory>

namespace {

StandaloneToolWindow *shownWindow()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *window = dynamic_cast<StandaloneToolWindow *>(widget); window && window->isVisible())
            return window;
    }
    return nullptr;
}

// The user: presses the start button once the window is shown, then closes the window as soon as
// `closeWhen` exists.
void actOnTheWindow(const QString &closeWhen)
{
    auto *timer = new QTimer(QCoreApplication::instance());
    auto started = std::make_shared<bool>(false);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, started, closeWhen] {
        StandaloneToolWindow *window = shownWindow();
        auto *page = window ? dynamic_cast<IntegratedToolPage *>(window->centralWidget()) : nullptr;
        if (!page)
            return;
        if (!*started) {
            *started = true;
            page->startProcessing();
        } else if (QFileInfo::exists(closeWhen)) {
            timer->stop();
            window->close();
        }
    });
    timer->start(20);
}

void scriptTheUser()
{
    const QString closeWhen = qEnvironmentVariable("FOLIVRA_SCRIPTED_CLOSE_WHEN");
    if (closeWhen.isEmpty())
        return;
    // Set up from the event loop: the application object is still being built here.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [closeWhen] { actOnTheWindow(closeWhen); }, Qt::QueuedConnection);
}

} // namespace

// Runs when qMain has created the application object.
Q_COREAPP_STARTUP_FUNCTION(scriptTheUser)

int main(int argc, char **argv)
{
    return qMain(argc, argv);
}
