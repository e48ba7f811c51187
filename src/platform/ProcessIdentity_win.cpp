/*
 * Widens the 32-bit Windows ids of the calling thread and process to 64 bits.
 */
#include "Platform.h"

#include <windows.h>

namespace Platform {

quint64 currentThreadId()
{
    return static_cast<quint64>(::GetCurrentThreadId());
}

qint64 currentProcessId()
{
    return static_cast<qint64>(::GetCurrentProcessId());
}

} // namespace Platform
