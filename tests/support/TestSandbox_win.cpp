// Windows branch of the sandbox. The per-user data folder comes from the system (the local
// application-data folder), whatever the environment says; Qt's test locations move it below
// …/qttest, and an organisation name of the sandbox's own keeps concurrent test programs apart.
#include "TestSandbox.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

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
