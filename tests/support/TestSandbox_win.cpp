// Windows branch of the sandbox. The per-user data folder comes from the system (the local
// application-data folder), whatever the environment says; Qt's test locations move it below
// …/qttest, and an organisation name of the sandbox's own keeps concurrent test programs apart.
#include "TestSandbox.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <windows.h>

#include <string>

#ifndef SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE
#define SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE 0x2
#endif

namespace TestSupport {

namespace {

QString dataFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
}

} // namespace

const char *temporaryFolderVariable()
{
    return "TMP";
}

bool linkFolderWherePossible(const QString &target, const QString &link)
{
    // (QFile::link makes a shell shortcut on Windows, a file of its own, not a folder link.)
    const std::wstring linkName = QDir::toNativeSeparators(link).toStdWString();
    const std::wstring targetName = QDir::toNativeSeparators(target).toStdWString();
    if (!::CreateSymbolicLinkW(linkName.c_str(), targetName.c_str(),
                               SYMBOLIC_LINK_FLAG_DIRECTORY
                                   | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE)) {
        const DWORD error = ::GetLastError();
        // No right to make symbolic links (ERROR_PRIVILEGE_NOT_HELD), or a system older than the
        // unprivileged flag (ERROR_INVALID_PARAMETER).
        if (error != ERROR_PRIVILEGE_NOT_HELD && error != ERROR_INVALID_PARAMETER)
            return false;
        qWarning("no folder link made at %s: this system does not let the test make one",
                 qPrintable(link));
        return true;
    }
    if (QFileInfo(link).isSymLink())
        return true;
    // Wine reports success and makes nothing.
    qWarning("no folder link made at %s: the system reported one, but there is none",
             qPrintable(link));
    return !QFileInfo::exists(link);
}

bool Sandbox::enter(bool withDataHome)
{
    if (!settingsFolder.isValid() || (withDataHome && !dataHome.isValid()))
        return false;
    useSettingsFolder(settingsFolder.path());
    if (!withDataHome)
        return true;
    QStandardPaths::setTestModeEnabled(true);
    // The data home's random name makes the organisation name unique to this sandbox.
    QCoreApplication::setOrganizationName(QStringLiteral("Folivra-sandbox-")
                                          + QFileInfo(dataHome.path()).fileName());
    ownDataFolder = QFileInfo(dataFolder()).absolutePath(); // …/qttest/<organisation>
    QDir(ownDataFolder).removeRecursively();
    return !dataFolder().isEmpty();
}

Sandbox::~Sandbox()
{
    if (!ownDataFolder.isEmpty())
        QDir(ownDataFolder).removeRecursively();
}

EmptyDataFolder::EmptyDataFolder()
{
    dataFolder = TestSupport::dataFolder();
    if (!QStandardPaths::isTestModeEnabled() || dataFolder.isEmpty() || !empty.isValid())
        return;
    aside = empty.filePath(QStringLiteral("aside"));
    valid = !QFileInfo::exists(dataFolder) || QDir().rename(dataFolder, aside);
    if (!valid)
        aside.clear();
}

EmptyDataFolder::~EmptyDataFolder()
{
    if (!valid)
        return;
    QDir(dataFolder).removeRecursively();
    if (QFileInfo::exists(aside))
        QDir().rename(aside, dataFolder);
}

} // namespace TestSupport
