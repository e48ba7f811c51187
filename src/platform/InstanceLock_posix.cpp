// POSIX branch of the instance lock: an exclusive flock() on a file in a private folder of the
// user. The kernel drops the lock with the last descriptor of the open file, so a first
// instance that crashes or is killed frees the way for the next start at once.

#include "InstanceLock.h"

#include "Platform.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform {

namespace {

// The lock file's name: the object name without its namespace prefix ("Local\"), with
// anything that cannot stand in a file name replaced.
QString lockFileName(const QString &name)
{
    QString base = name.mid(name.lastIndexOf(QLatin1Char('\\')) + 1);
    for (QChar &c : base) {
        if (c == QLatin1Char('/') || c.isNull())
            c = QLatin1Char('_');
    }
    if (base.isEmpty() || base == QLatin1String(".") || base == QLatin1String(".."))
        base = QStringLiteral("instance");
    return base + QStringLiteral(".lock");
}

} // namespace

InstanceLock::~InstanceLock()
{
    close();
}

InstanceLock::Outcome InstanceLock::create(const QString &name)
{
    close();
    const QString folder = instanceDirectory();
    if (folder.isEmpty())
        return Outcome::Failed;
    const QString path = QDir(folder).filePath(lockFileName(name));
    if (!isTrustedFileForWriting(path))
        return Outcome::Failed;

    // O_CLOEXEC: a child process (the worker, the restarted program) must not inherit the
    // descriptor, or the lock would outlive this process.
    const QByteArray native = QFile::encodeName(path);
    int fd;
    do {
        fd = ::open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return Outcome::Failed;

    int result;
    do {
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result == 0) {
        descriptor = fd;
        return Outcome::Created;
    }
    const int error = errno;
    ::close(fd);
    return error == EWOULDBLOCK ? Outcome::AlreadyExists : Outcome::Failed;
}

void InstanceLock::close()
{
    if (descriptor >= 0) {
        // Closing the only descriptor of the open file releases the lock. The file stays: an
        // unlink here could race with a process that has just opened it.
        ::close(descriptor);
        descriptor = -1;
    }
}

QString instanceDirectory()
{
    const QString data = applicationDataDirectory();
    if (data.isEmpty())
        return QString();
    const QString folder = QDir(data).filePath(QStringLiteral("instance"));
    return ensurePrivateDirectory(folder) ? QDir::cleanPath(folder) : QString();
}

QString localServerAddress(const QString &serverName)
{
    const QString folder = instanceDirectory();
    if (folder.isEmpty() || serverName.isEmpty())
        return QString();
    return QDir(folder).filePath(serverName);
}

qint64 localServerProcessId(qintptr)
{
    return 0;
}

bool allowLocalServerForeground(qintptr)
{
    return false;
}

} // namespace Platform
