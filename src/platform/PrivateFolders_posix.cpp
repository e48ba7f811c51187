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

// Creates every missing element of `path` with mode 0700. Existing elements are left as they
// are; they are judged by the caller.
bool createMissingOwnerOnly(const QString &path)
{
    const QString clean = absoluteClean(path);
    const QStringList parts = clean.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString current;
    for (const QString &part : parts) {
        current += QLatin1Char('/') + part;
        const QByteArray native = QFile::encodeName(current);
        struct stat st;
        if (::lstat(native.constData(), &st) == 0)
            continue;
        if (errno != ENOENT)
            return false;
        if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}

} // namespace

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
    if (!createMissingOwnerOnly(clean))
        return false;
    if (!QFileInfo(clean).isDir())
        return false;

    if (!isInTemporaryDirectory(clean))
        return isTrustedPath(clean);

    // Inside the shared temporary folder every element of our own, from the first one below
    // the temporary folder down to `path`, must be ours and closed to others: whoever
    // controls a parent can swap what lies beneath it.
    const QString temp = absoluteClean(temporaryDirectory());
    const QStringList below = clean.mid(temp.size() + 1).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString current = temp;
    for (const QString &part : below) {
        current += QLatin1Char('/') + part;
        if (!isTrustedPath(current))
            return false;
    }
    return true;
}

bool setOwnerOnlyExecutable(const QString &path)
{
    return ::chmod(QFile::encodeName(path).constData(), 0700) == 0;
}

} // namespace Platform
