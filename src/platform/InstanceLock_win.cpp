// Windows branch of the instance lock: a named mutex. Only its existence matters; nobody waits
// on it or releases ownership.

#include "InstanceLock.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace Platform {

InstanceLock::~InstanceLock()
{
    close();
}

InstanceLock::Outcome InstanceLock::create(const QString &name)
{
    close();
    // No security attributes, not initially owned.
    HANDLE mutex = ::CreateMutexW(nullptr, FALSE, reinterpret_cast<LPCWSTR>(name.utf16()));
    if (!mutex)
        return Outcome::Failed;
    const bool existed = ::GetLastError() == ERROR_ALREADY_EXISTS;
    // The handle is kept either way: the mutex exists as long as any process of the tool holds
    // one, and the system closes it when the process ends.
    handle = mutex;
    return existed ? Outcome::AlreadyExists : Outcome::Created;
}

void InstanceLock::close()
{
    if (handle) {
        ::CloseHandle(static_cast<HANDLE>(handle));
        handle = nullptr;
    }
}

QString instanceDirectory()
{
    return QString();
}

qint64 localServerProcessId(qintptr descriptor)
{
    ULONG processId = 0;
    if (!descriptor
        || !::GetNamedPipeServerProcessId(reinterpret_cast<HANDLE>(descriptor), &processId))
        return 0;
    return static_cast<qint64>(processId);
}

bool allowLocalServerForeground(qintptr descriptor)
{
    const qint64 processId = localServerProcessId(descriptor);
    return processId > 0 && ::AllowSetForegroundWindow(static_cast<DWORD>(processId));
}

QString localServerAddress(const QString &serverName)
{
    return serverName;
}

} // namespace Platform
