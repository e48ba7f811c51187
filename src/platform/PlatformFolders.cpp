#include "Platform.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>

namespace Platform {

QString configurationDirectory()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
}

QString applicationDataDirectory()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
}

QString temporaryDirectory()
{
    return QDir::tempPath();
}

QString executableDirectory()
{
    return QCoreApplication::applicationDirPath();
}

bool isInTemporaryDirectory(const QString &path)
{
    if (path.isEmpty())
        return false;
    const QString temp = QDir::cleanPath(QFileInfo(temporaryDirectory()).absoluteFilePath());
    const QString candidate = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    const QString prefix = temp.endsWith(QLatin1Char('/')) ? temp : temp + QLatin1Char('/');
    return candidate.startsWith(prefix, pathCaseSensitivity()) && candidate.size() > prefix.size();
}

bool isWritableDirectory(const QString &path)
{
    if (path.isEmpty() || !QFileInfo(path).isDir())
        return false;
    // Permission bits say little (an administrator or root may write anywhere, a read-only
    // volume refuses everyone), so try it: create and drop a probe file.
    QTemporaryFile probe(QDir(path).filePath(QStringLiteral(".write-probe-XXXXXX")));
    return probe.open();
}

} // namespace Platform
