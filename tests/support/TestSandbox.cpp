/*
 * Points QSettings at a caller's folder through process-wide defaults, and builds a path beside
 * the test executable; settings objects made before the call keep their earlier location.
 */
#include "TestSandbox.h"

#include <QCoreApplication>
#include <QDir>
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

} // namespace TestSupport
