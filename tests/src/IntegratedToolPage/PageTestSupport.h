#pragma once

// Shared set-up of the page tests: a private settings store with a chosen interface language,
// and small helpers for files on disk.

#include "Localisation.h"
#include "TestSandbox.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QString>
#include <QTemporaryDir>

namespace PageTest {

// Points every default-constructed QSettings at an INI file in `folder`.
inline void useSettingsFolder(const QTemporaryDir &folder)
{
    TestSupport::useSettingsFolder(folder.path());
    languageSettingChanged();
}

inline void setLanguage(const QString &code)
{
    QSettings settings;
    settings.setValue(QStringLiteral("general/language"), code);
    settings.sync();
    languageSettingChanged();
}

// Writes `size` bytes to root/relativePath, creating folders on the way; returns the absolute path.
inline QString writeFile(const QString &root, const QString &relativePath, qint64 size = 16)
{
    const QString path = QDir(root).filePath(relativePath);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    file.write(QByteArray(size, 'x'));
    return QFileInfo(path).absoluteFilePath();
}

} // namespace PageTest
