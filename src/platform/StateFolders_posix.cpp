// Per-user state folder and system folders on POSIX systems (the freedesktop.org conventions).
#include "Platform.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace Platform {

QString stateDirectory()
{
#if defined(Q_OS_MACOS)
    return QString();
#else
    // $XDG_STATE_HOME counts only when it is an absolute path; the default is ~/.local/state.
    QString base = QString::fromLocal8Bit(qgetenv("XDG_STATE_HOME"));
    if (base.isEmpty() || !QDir::isAbsolutePath(base)) {
        const QString home = QDir::homePath();
        if (home.isEmpty())
            return QString();
        base = home + QStringLiteral("/.local/state");
    }
    QString folder = QDir::cleanPath(base);
    for (const QString &name :
         {QCoreApplication::organizationName(), QCoreApplication::applicationName()}) {
        if (!name.isEmpty())
            folder += QLatin1Char('/') + name;
    }
    return folder;
#endif
}

bool isSystemDirectory(const QString &path)
{
    if (path.isEmpty())
        return false;
    const QString clean = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    // Where a package manager or an installation puts programs: nothing of the user's goes there.
    static const char *const systemRoots[] = {"/usr",   "/bin", "/sbin", "/lib",
                                              "/lib64", "/opt", "/snap"};
    for (const char *root : systemRoots) {
        const QString prefix = QString::fromLatin1(root);
        if (clean == prefix || clean.startsWith(prefix + QLatin1Char('/')))
            return true;
    }
    return false;
}

} // namespace Platform
