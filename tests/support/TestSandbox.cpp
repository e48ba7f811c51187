#include "TestSandbox.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSettings>

namespace TestSupport {

void useSettingsFolder(const QString &folder)
{
    QCoreApplication::setOrganizationName(QStringLiteral("Folivra"));
    QCoreApplication::setApplicationName(QStringLiteral("Folivra"));
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder);
}

QString integratedToolsFolder()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("tools/integrated"));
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

} // namespace TestSupport
