#pragma once

// The folders a window-program test runs in, so that it never reads or writes the settings and
// data of the person running it.

#include <QString>
#include <QTemporaryDir>

namespace TestSupport {

// Points the program's settings (INI format, organisation and application "Folivra") at `folder`.
void useSettingsFolder(const QString &folder);

// The folder, next to the test executable, in which the page looks for the integrated tools'
// programs ("tools/integrated").
QString integratedToolsFolder();

// A settings folder and a data home of their own, both removed when the sandbox goes.
struct Sandbox
{
    QTemporaryDir settingsFolder;
    QTemporaryDir dataHome;

    // Makes the settings folder the program's and, with `withDataHome`, points the data home
    // (XDG_DATA_HOME, where the window program installs its worker) at the sandbox's. False when
    // a folder could not be made.
    bool enter(bool withDataHome = true);
};

} // namespace TestSupport
