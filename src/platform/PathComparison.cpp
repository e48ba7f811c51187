// Path comparison as the platform's usual file systems compare names.

#include "Platform.h"

namespace Platform {

Qt::CaseSensitivity pathCaseSensitivity()
{
    // NTFS and APFS/HFS+ as the systems set them up keep the letter case of a name but find the
    // file by any case; the file systems of Linux and the other POSIX systems do not.
#if defined(Q_OS_WIN) || defined(Q_OS_DARWIN)
    return Qt::CaseInsensitive;
#else
    return Qt::CaseSensitive;
#endif
}

bool samePath(const QString &a, const QString &b)
{
    return a.compare(b, pathCaseSensitivity()) == 0;
}

QString pathComparisonKey(const QString &path)
{
    return pathCaseSensitivity() == Qt::CaseSensitive ? path : path.toCaseFolded();
}

} // namespace Platform
