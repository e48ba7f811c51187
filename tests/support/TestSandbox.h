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

// The environment variable the system temporary folder follows in this process: TMPDIR on POSIX,
// TMP on Windows (which looks at TMP before TEMP).
const char *temporaryFolderVariable();

// Makes `link` a symbolic link to the folder `target`, where the system lets a test make one.
// POSIX always does. Windows needs the right to make symbolic links (developer mode or an
// administrator) and Wine makes none at all; there nothing is made, a warning says so, and the
// result is true as well. False when making the link failed otherwise.
bool linkFolderWherePossible(const QString &target, const QString &link);

// A settings folder and a data home of their own, both removed when the sandbox goes.
struct Sandbox
{
    QTemporaryDir settingsFolder;
    QTemporaryDir dataHome;

    // Makes the settings folder the program's and, with `withDataHome`, gives the program a
    // per-user data folder (where the window program installs its worker) of this sandbox's own.
    // POSIX: XDG_DATA_HOME points at the sandbox's data home. Windows takes that folder from the
    // system, not from the environment: Qt's test locations (…/qttest) keep it away from the
    // user's own, and an organisation name of the sandbox's own there keeps test runs side by
    // side apart. False when a folder could not be made.
    bool enter(bool withDataHome = true);

    ~Sandbox();

private:
    QString ownDataFolder; // Windows: the per-user data folder given to the program, removed at the end
};

// While it lives, the program finds an empty per-user data folder (the sandbox's own one is
// put back afterwards). Needs an entered Sandbox with a data home.
class EmptyDataFolder
{
public:
    EmptyDataFolder();
    ~EmptyDataFolder();
    EmptyDataFolder(const EmptyDataFolder &) = delete;
    EmptyDataFolder &operator=(const EmptyDataFolder &) = delete;

    bool isValid() const { return valid; }

private:
    bool valid = false;
    QTemporaryDir empty;
    QByteArray saved;   // POSIX: the previous XDG_DATA_HOME
    QString dataFolder; // Windows: the data folder, and where its content waits meanwhile
    QString aside;
};

} // namespace TestSupport
