#include "PathForwarding.h"

#include "ForwardFrame.h"
#include "InstanceLock.h"
#include "InstanceNames.h"
#include "Platform.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QLocalSocket>
#include <QSaveFile>
#include <QThread>
#include <QUuid>

#include <memory>

namespace {

constexpr int connectionAttempts = 30;
constexpr int connectionWaitMs = 100;
constexpr int attemptPauseMs = 50;
constexpr int flushWaitMs = 1000;
constexpr int disconnectWaitMs = 250;

// Writes the whole of `bytes` and waits until it has left the socket.
bool writeAndFlush(QLocalSocket &socket, const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return true;
    if (socket.write(bytes) != bytes.size())
        return false;
    const QDeadlineTimer deadline(flushWaitMs);
    while (socket.bytesToWrite() > 0) {
        if (deadline.hasExpired() || !socket.waitForBytesWritten(int(deadline.remainingTime())))
            return false;
    }
    return true;
}

void disconnectAndWait(QLocalSocket &socket)
{
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(disconnectWaitMs);
}

// Connects to `serverName` and writes `bytes` (nothing when empty), attempt after attempt.
bool deliver(const QString &serverName, const QByteArray &bytes)
{
    const QString address = Platform::localServerAddress(serverName);
    for (int attempt = 0; attempt < connectionAttempts; ++attempt) {
        QElapsedTimer clock;
        clock.start();
        auto socket = std::make_unique<QLocalSocket>();
        socket->connectToServer(address, QIODevice::ReadWrite);
        if (socket->waitForConnected(connectionWaitMs)) {
            // The window that receives the paths comes to the front: pass our right to take
            // the foreground on to it before it reads them. Only with paths to deliver: a mere
            // check whether someone listens raises nothing.
            if (!bytes.isEmpty())
                Platform::allowLocalServerForeground(socket->socketDescriptor());
            if (writeAndFlush(*socket, bytes)) {
                disconnectAndWait(*socket);
                return true;
            }
            disconnectAndWait(*socket);
        } else {
            // A missing endpoint is reported at once rather than after the wait. The attempt
            // still takes its full 100 ms, so that the attempts cover the seconds a starting
            // first instance may need before it listens.
            const qint64 rest = connectionWaitMs - clock.elapsed();
            if (rest > 0)
                QThread::msleep(static_cast<unsigned long>(rest));
        }
        QThread::msleep(attemptPauseMs);
    }
    return false;
}

} // namespace

bool forwardPathsToRunningInstance(const QString &serverName, const QStringList &paths)
{
    const QByteArray text = ForwardFrame::encodeText(paths);
    if (text.isEmpty())
        return true;
    return deliver(serverName, ForwardFrame::frame(text));
}

bool runningInstanceIsListening(const QString &serverName)
{
    return deliver(serverName, QByteArray());
}

bool queuePathsInInbox(IntegratedTools::Tool tool, const QStringList &paths)
{
    // In a shared temporary folder the inbox must be ours and closed to others; a folder that
    // someone else prepared under this name is never written to.
    const QString folder = forwardInboxPath(tool);
    if (!Platform::ensurePrivateDirectory(folder))
        return false;

    const QString fileName =
        QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".paths");
    // The save file writes to a temporary name that does not end in ".paths" and renames it on
    // commit, so a reader sees either no file or a complete one.
    QSaveFile file(QDir(folder).filePath(fileName));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QByteArray text = ForwardFrame::encodeText(paths);
    if (file.write(text) != text.size())
        return false;
    return file.commit();
}
