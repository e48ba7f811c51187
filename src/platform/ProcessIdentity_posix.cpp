/*
 * Reads the calling thread's id and the process id from the system and widens both to 64 bits,
 * choosing the thread call by platform.
 */
#include "Platform.h"

#include <pthread.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/syscall.h>
#endif

namespace Platform {

quint64 currentThreadId()
{
#if defined(__linux__)
    return static_cast<quint64>(::syscall(SYS_gettid));
#elif defined(__APPLE__)
    uint64_t id = 0;
    pthread_threadid_np(nullptr, &id);
    return id;
#else
    return static_cast<quint64>(reinterpret_cast<quintptr>(pthread_self()));
#endif
}

qint64 currentProcessId()
{
    return static_cast<qint64>(::getpid());
}

} // namespace Platform
