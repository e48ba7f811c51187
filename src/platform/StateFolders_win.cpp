// Windows keeps no separate state folder and no system-folder rule for the log: a program's
// folder is used when it is writable, as it always was.
#include "Platform.h"

namespace Platform {

QString stateDirectory()
{
    return QString();
}

bool isSystemDirectory(const QString &)
{
    return false;
}

} // namespace Platform
