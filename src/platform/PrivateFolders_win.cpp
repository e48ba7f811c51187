// Windows branch of the private-folder checks. The temporary folder is per user
// (%LOCALAPPDATA%\Temp), so the folders below it need no further protection than the
// user profile already gives them.

#include "Platform.h"

#include <QDir>
#include <QFileInfo>

namespace Platform {

bool temporaryDirectoryIsShared()
{
    return false;
}

bool isTrustedPath(const QString &path)
{
    return !path.isEmpty() && QFileInfo::exists(path);
}

bool isTrustedFileForWriting(const QString &path)
{
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    return !info.exists() || info.isFile();
}

bool ensurePrivateDirectory(const QString &path)
{
    if (path.isEmpty())
        return false;
    QDir().mkpath(path);
    return QFileInfo(path).isDir();
}

bool setOwnerOnlyExecutable(const QString &path)
{
    Q_UNUSED(path);
    return true;
}

} // namespace Platform
