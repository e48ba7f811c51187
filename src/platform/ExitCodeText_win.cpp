#include "Platform.h"

namespace Platform {

QString exitCodeText(int exitCode)
{
    // NTSTATUS values with the error or warning severity (the top bit set) are how Windows
    // names an exception that ended a process; people look them up in that form.
    const quint32 code = quint32(exitCode);
    if (code >= 0x80000000u)
        return QStringLiteral("0x") + QString::number(code, 16).toUpper();
    return QString::number(exitCode);
}

} // namespace Platform
