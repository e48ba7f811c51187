// POSIX branch of the sandbox: the per-user data folder follows XDG_DATA_HOME.
#include "TestSandbox.h"

#include <QFile>

namespace TestSupport {

const char *temporaryFolderVariable()
{
    return "TMPDIR";
}

bool linkFolderWherePossible(const QString &target, const QString &link)
{
    return QFile::link(target, link);
}

bool Sandbox::enter(bool withDataHome)
{
    if (!settingsFolder.isValid() || (withDataHome && !dataHome.isValid()))
        return false;
    useSettingsFolder(settingsFolder.path());
    if (withDataHome)
        qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome.path()));
    return true;
}

Sandbox::~Sandbox() = default;

EmptyDataFolder::EmptyDataFolder()
{
    if (!empty.isValid())
        return;
    // The old value must be read before the variable is overwritten, since the destructor puts
    // this copy back; with an invalid folder neither step happens.
    saved = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(empty.path()));
    valid = true;
}

EmptyDataFolder::~EmptyDataFolder()
{
    // This body runs before the members are destroyed, so the variable stops naming the `empty`
    // folder before that is removed.
    if (valid)
        qputenv("XDG_DATA_HOME", saved);
}

} // namespace TestSupport
