/*
 * Fills the identity from a single stat() call, so its figures all come from the same look at the
 * file.
 */
#include "Platform.h"

#include <QFile>

#include <sys/stat.h>

namespace Platform {

namespace {

qint64 nanoseconds(const struct timespec &time)
{
    // Widened before multiplying, so a 32-bit time_t cannot overflow; 2 s and 5 ns give
    // 2000000005.
    return qint64(time.tv_sec) * 1000000000 + qint64(time.tv_nsec);
}

} // namespace

FileIdentity fileIdentity(const QString &path)
{
    FileIdentity identity;
    struct stat status {};
    // A failed stat() or a folder returns the defaults, with exists still false.
    if (::stat(QFile::encodeName(path).constData(), &status) != 0 || !S_ISREG(status.st_mode))
        return identity;
    identity.exists = true;
    identity.size = qint64(status.st_size);
#if defined(__APPLE__)
    identity.modifiedNs = nanoseconds(status.st_mtimespec);
    identity.changedNs = nanoseconds(status.st_ctimespec);
#else
    identity.modifiedNs = nanoseconds(status.st_mtim);
    identity.changedNs = nanoseconds(status.st_ctim);
#endif
    identity.volume = quint64(status.st_dev);
    identity.fileIndex = quint64(status.st_ino);
    return identity;
}

} // namespace Platform
