// POSIX branch of the private-folder checks. The system temporary folder is shared by every
// user here, so a folder someone else prepared there (or a symbolic link planted in our path)
// must never be used.

#include "Platform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace Platform {

namespace {

// Absolute, cleaned form of `path`, without following symbolic links.
QString absoluteClean(const QString &path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// Creates the folder `path` with mode 0700 unless something already stands there. What stands
// there is judged by the caller.
bool createOwnerOnlyIfMissing(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat st;
    if (::lstat(native.constData(), &st) == 0)
        return true;
    if (errno != ENOENT)
        return false;
    return ::mkdir(native.constData(), 0700) == 0 || errno == EEXIST;
}

} // namespace

bool temporaryDirectoryIsShared()
{
    return true;
}

bool isTrustedPath(const QString &path)
{
    if (path.isEmpty())
        return false;
    const QByteArray native = QFile::encodeName(absoluteClean(path));
    struct stat st;
    if (::lstat(native.constData(), &st) != 0)
        return false;
    if (S_ISLNK(st.st_mode))
        return false;
    if (st.st_uid != ::geteuid())
        return false;
    return (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool isTrustedFileForWriting(const QString &path)
{
    if (path.isEmpty())
        return false;
    const QByteArray native = QFile::encodeName(absoluteClean(path));
    struct stat st;
    if (::lstat(native.constData(), &st) != 0)
        return errno == ENOENT;
    return S_ISREG(st.st_mode) && isTrustedPath(path);
}

bool ensurePrivateDirectory(const QString &path)
{
    if (path.isEmpty())
        return false;
    const QString clean = absoluteClean(path);

    if (!isInTemporaryDirectory(clean)) {
        // Outside the shared folder the parents are the user's own business; only the folder
        // itself has to be private.
        QString current;
        for (const QString &part : clean.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
            current += QLatin1Char('/') + part;
            if (!createOwnerOnlyIfMissing(current))
                return false;
        }
        return QFileInfo(clean).isDir() && isTrustedPath(clean);
    }

    // Inside the shared temporary folder every element of our own, from the first one below
    // the temporary folder down to `path`, must be ours and closed to others: whoever controls
    // a parent can swap what lies beneath it. Each element is judged before anything is
    // created inside it.
    const QString temp = absoluteClean(temporaryDirectory());
    const QStringList below =
        clean.mid(temp.size() + 1).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString current = temp;
    for (const QString &part : below) {
        current += QLatin1Char('/') + part;
        if (!createOwnerOnlyIfMissing(current) || !isTrustedPath(current))
            return false;
    }
    return QFileInfo(clean).isDir();
}

bool setOwnerOnlyExecutable(const QString &path)
{
    return ::chmod(QFile::encodeName(path).constData(), 0700) == 0;
}

} // namespace Platform
