#include "ForwardReceiver.h"

#include "ForwardFrame.h"
#include "InstanceNames.h"
#include "Platform.h"
#include "StandaloneToolWindow.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QtEndian>

namespace {

const char payloadProperty[] = "folivraPayload";

void deliverPaths(StandaloneToolWindow *window, const QStringList &paths)
{
    window->addPaths(paths);
    bringToFront(window);
}

} // namespace

void acceptForwardConnections(QLocalServer *server, StandaloneToolWindow *window)
{
    const QPointer<StandaloneToolWindow> target(window);
    while (server->hasPendingConnections()) {
        QLocalSocket *socket = server->nextPendingConnection();
        if (!socket)
            break;
        // Connected before the first read: a frame that is already complete ends the
        // connection at once, and the socket must still be deleted then.
        QObject::connect(socket, &QLocalSocket::disconnected, server,
                         [socket] { socket->deleteLater(); });
        QObject::connect(socket, &QLocalSocket::readyRead, server, [socket, target] {
            if (target)
                readForwardedPayload(socket, target);
        });
        if (socket->bytesAvailable() > 0)
            readForwardedPayload(socket, window);
    }
}

void readForwardedPayload(QLocalSocket *socket, StandaloneToolWindow *window)
{
    QByteArray buffer = socket->property(payloadProperty).toByteArray();
    buffer.append(socket->readAll());
    if (buffer.size() < ForwardFrame::headerSize) {
        socket->setProperty(payloadProperty, buffer);
        return;
    }

    const qint32 length = qFromBigEndian<qint32>(buffer.constData());
    if (length < 0 || length > ForwardFrame::maximumTextSize) {
        socket->setProperty(payloadProperty, QByteArray());
        socket->disconnectFromServer();
        return;
    }
    if (buffer.size() < qsizetype(ForwardFrame::headerSize) + length) {
        socket->setProperty(payloadProperty, buffer);
        return;
    }

    // One frame per connection: what follows the text is ignored, and the property is
    // emptied so that nothing can be added twice.
    const QStringList paths =
        ForwardFrame::decodeText(buffer.mid(ForwardFrame::headerSize, length));
    socket->setProperty(payloadProperty, QByteArray());
    if (!paths.isEmpty())
        deliverPaths(window, paths);
    socket->disconnectFromServer();
}

void drainForwardInbox(StandaloneToolWindow *window, IntegratedTools::Tool tool)
{
    const QString folder = forwardInboxPath(tool);
    const QFileInfo folderInfo(folder);
    // In a shared temporary folder anybody could create a folder of this name and fill it:
    // only an inbox that is ours and closed to others is read.
    if (!folderInfo.isDir() || !Platform::isTrustedPath(folder))
        return;

    const QFileInfoList files = QDir(folder).entryInfoList(
        {QStringLiteral("*.paths")}, QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDir::Name);
    for (const QFileInfo &info : files) {
        QFile file(info.filePath());
        if (!file.open(QIODevice::ReadOnly))
            continue; // tried again at the next tick
        const QStringList paths = ForwardFrame::decodeText(file.readAll());
        file.close();
        if (paths.isEmpty())
            continue; // left in place
        deliverPaths(window, paths);
        QFile::remove(info.filePath());
    }
}

void bringToFront(QWidget *window)
{
    if (window->isMinimized())
        window->showNormal();
    else
        window->show();
    window->raise();
    window->activateWindow();
}
