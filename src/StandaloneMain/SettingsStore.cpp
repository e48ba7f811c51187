#include "SettingsStore.h"

#include "Platform.h"

#include <QDir>
#include <QSettings>

QString configureSettingsStore()
{
    const QString folder = Platform::configurationDirectory();
    QDir().mkpath(folder);
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder);
    return folder;
}
