// Hollick with a scripted user, for the process tests: the real start-up (qMain, the instance
// guard, the window, the event loop and the end), plus a user who acts on the shown window.
//
// Environment:
//   FOLIVRA_SCRIPTED_CLOSE_WHEN  a file path. Once the window is shown the user presses the
//                                start button, and closes the window as soon as this file
//                                exists (the stand-in worker creates it when its batch has
//                                begun).
//   FOLIVRA_SCRIPTED_REPORT      a file path. The user reads the window every 100 ms and writes
//                                what it shows to this file whenever that changes: a line
//                                "state<TAB>idle" or "state<TAB>running" (the start button
//                                disabled), then one line "row<TAB>path<TAB>status" per list row.
//   FOLIVRA_SCRIPTED_START       with the report: press the start button once the list holds a
//                                row.
//   FOLIVRA_SCRIPTED_QUIT_WHEN   with the report: close the window as soon as this file exists.
// Without them the program is plain Hollick.

#include "IntegratedToolPage.h"
#include "QMain.h"
#include "StandaloneToolWindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileInfo>
#include <QSaveFile>
#include <QTreeWidget>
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

QString describeWindow(StandaloneToolWindow *window)
{
    auto *start = window->findChild<QAbstractButton *>(QStringLiteral("toolStart"));
    auto *list = window->findChild<QTreeWidget *>(QStringLiteral("integratedToolDropList"));
    QString text = QStringLiteral("state\t%1\n")
                           .arg(start && start->isEnabled() ? QStringLiteral("idle") : QStringLiteral("running"));
    for (int i = 0; list && i < list->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *row = list->topLevelItem(i);
        text += QStringLiteral("row\t%1\t%2\n").arg(row->data(0, Qt::UserRole).toString(), row->text(3));
    }
    return text;
}

// The user who reports what the window shows (FOLIVRA_SCRIPTED_REPORT and its companions).
void reportTheWindow(const QString &reportPath, bool pressStart, const QString &quitWhen)
{
    auto *timer = new QTimer(QCoreApplication::instance());
    auto started = std::make_shared<bool>(!pressStart);
    auto lastReport = std::make_shared<QString>();
    QObject::connect(timer, &QTimer::timeout, timer, [=] {
        StandaloneToolWindow *window = shownWindow();
        auto *page = window ? dynamic_cast<IntegratedToolPage *>(window->centralWidget()) : nullptr;
        if (!page)
            return;
        const QString report = describeWindow(window);
        if (report != *lastReport) {
            QSaveFile file(reportPath);
            if (file.open(QIODevice::WriteOnly) && file.write(report.toUtf8()) >= 0 && file.commit())
                *lastReport = report;
        }
        if (!*started && report.contains(QStringLiteral("\nrow\t"))) {
            *started = true;
            page->startProcessing();
        } else if (!quitWhen.isEmpty() && QFileInfo::exists(quitWhen)) {
            timer->stop();
            window->close();
        }
    });
    timer->start(100);
}

void scriptTheUser()
{
    const QString reportPath = qEnvironmentVariable("FOLIVRA_SCRIPTED_REPORT");
    if (!reportPath.isEmpty()) {
        const bool pressStart = qEnvironmentVariableIsSet("FOLIVRA_SCRIPTED_START");
        const QString quitWhen = qEnvironmentVariable("FOLIVRA_SCRIPTED_QUIT_WHEN");
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [=] { reportTheWindow(reportPath, pressStart, quitWhen); },
            Qt::QueuedConnection);
        return;
    }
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

// On Windows the GUI-subsystem entry of the platform layer calls qMain, as in Hollick.exe.
#ifndef Q_OS_WIN
int main(int argc, char **argv)
{
    return qMain(argc, argv);
}
#endif
