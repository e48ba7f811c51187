#pragma once

// The per-user instance lock of the window program: tells a starting process whether another
// process of the same tool already runs for this user.
//
// Windows: a named mutex in the per-logon namespace ("Local\..."). Only its existence matters;
// nobody waits on it. Every process keeps its handle until it ends, and the system closes it
// then.
// POSIX: an exclusive flock() on a lock file in a private per-user folder. The first process
// holds it for its life; the system drops it when the process ends, however it ends, so a
// crashed first instance never blocks the next start. The descriptor is not inherited by child
// processes (the worker, a restarted program), which would otherwise keep the lock alive.

#include <QString>
#include <QtGlobal>

namespace Platform {

class InstanceLock
{
public:
    enum class Outcome {
        Failed, // the lock object could not be created
        Created, // this process is the first one and now holds the lock
        AlreadyExists, // another process of the same name holds it
    };

    InstanceLock() = default;
    ~InstanceLock();
    InstanceLock(const InstanceLock &) = delete;
    InstanceLock &operator=(const InstanceLock &) = delete;

    // `name` is the Windows object name, for example "Local\Folivra.Tool.zuv-evir". On POSIX
    // the part after the last backslash names the lock file in instanceDirectory().
    Outcome create(const QString &name);

    // Closes the handle (Windows) or drops the lock (POSIX). Safe to call more than once.
    void close();

private:
#ifdef Q_OS_WIN
    void *handle = nullptr;
#else
    int descriptor = -1;
#endif
};

// POSIX: the private per-user folder that holds the lock file and the local socket of the
// instance endpoint: "instance" in the application-local data folder, created owner-only and
// used only when it passes isTrustedPath(). Empty when no such folder can be had.
// Windows: empty; the mutex and the named pipe need no folder.
QString instanceDirectory();

// The address to listen on and to connect to for the local server `serverName`.
// Windows: `serverName` itself (a named pipe, restricted to the user by the server's access
// option). POSIX: the socket path in instanceDirectory(), so that no other user can plant a
// socket of that name in the shared temporary folder; empty when there is no such folder.
QString localServerAddress(const QString &serverName);

// The process id of the server at the other end of the connected local socket `descriptor`
// (QLocalSocket::socketDescriptor()). Windows: the named pipe's server process; 0 when it cannot
// be told. POSIX: 0 (not needed there).
qint64 localServerProcessId(qintptr descriptor);

// Lets the server at the other end of the connected local socket `descriptor` take the
// foreground. Windows gives the foreground only to the process the user last worked with (here
// the later instance, which Explorer started) unless that one passes the right on
// (AllowSetForegroundWindow); without it the first instance's window would merely flash in the
// task bar. Returns true when the right was passed on. POSIX: nothing to do, returns false.
bool allowLocalServerForeground(qintptr descriptor);

} // namespace Platform
