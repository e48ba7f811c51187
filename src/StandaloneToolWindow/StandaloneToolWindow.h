#pragma once

#include "IntegratedTools.h"

#include <QMainWindow>
#include <QStringList>

#include <functional>

class IntegratedToolPage;
class QCloseEvent;

// The one top-level window of Hollick: hosts the tool page of the build's tool, remembers its
// geometry per tool in the settings store, and is where paths from the command line and from
// later launches arrive.
class StandaloneToolWindow : public QMainWindow
{
public:
    explicit StandaloneToolWindow(IntegratedTools::Tool tool, QWidget *parent = nullptr);
    ~StandaloneToolWindow() override;

    // Hands the paths to the page; folders are scanned with their sub-folders. Does nothing
    // without a page.
    void addPaths(const QStringList &paths);

    // Answers to the page's header buttons.
    void showSettingsDialog();
    void showHelpDialog();

    // Settings key under which the window geometry of `tool` is kept.
    static QString geometrySettingsKey(IntegratedTools::Tool tool);

    // Run, when set, as the window closes (before a running batch is waited for) and before a
    // language change starts the program again: gives up the single-instance role, so that a
    // new launch becomes the first instance instead of handing its paths to this ending one.
    // Must be safe to run more than once.
    std::function<void()> releaseInstance;

    // Starts `program` detached with `arguments`: how a language change starts this program
    // again. Unset, QProcess::startDetached does it, without a working directory of its own.
    // Tests replace it to watch the restart instead of starting a process.
    std::function<void(const QString &program, const QStringList &arguments)> startDetached;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    IntegratedTools::Tool tool;
    IntegratedToolPage *page = nullptr;
};
