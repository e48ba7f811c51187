/*
 * Decides whether this process owns the receiving window or passes its paths to another one, and
 * runs the receiving end. acquire() comes first, since the role it returns picks the next call:
 * handOver() for a later process, openEndpoint() for the first. The lock, server and inbox names
 * all derive from the same tool value, which is how the processes meet. The endpoint and timer
 * pointers are set only once listening has succeeded, and release() undoes them before it closes
 * the lock.
 */
#include "InstanceGuard.h"

#include "ForwardReceiver.h"
#include "InstanceNames.h"
#include "PathForwarding.h"
#include "StandaloneToolWindow.h"
#include "StartupExitCodes.h"

#include <QCoreApplication>
#include <QDebug>
#include <QLocalServer>
#include <QTimer>

namespace {
constexpr int inboxPollIntervalMs = 100;
}

InstanceGuard::InstanceGuard(IntegratedTools::Tool tool) : tool(tool) { }

InstanceGuard::~InstanceGuard()
{
    release();
}

InstanceGuard::Role InstanceGuard::acquire()
{
    switch (lock.create(instanceMutexName(tool))) {
    case Platform::InstanceLock::Outcome::Created:
        return Role::First;
    case Platform::InstanceLock::Outcome::AlreadyExists:
        return Role::Later;
    case Platform::InstanceLock::Outcome::Failed:
        break;
    }
    return Role::Failed;
}

int InstanceGuard::handOver(const QStringList &paths)
{
    const QString key = IntegratedTools::toolKey(tool);
    // The socket is tried first because it reaches a listening window directly, while an inbox
    // file waits for a timer tick. An empty list counts as forwarded without a connection, so it
    // returns 0 here.
    if (forwardPathsToRunningInstance(instanceServerName(tool), paths)) {
        qInfo().noquote() << "standalone paths forwarded" << key << "count=" << paths.size();
        return 0;
    }
    if (queuePathsInInbox(tool, paths)) {
        qInfo().noquote() << "standalone paths queued" << key << "count=" << paths.size();
        return 0;
    }
    qWarning().noquote() << "unable to forward selected files to the running tool";
    lock.close();
    return StartupExitCodes::InstanceFailure;
}

InstanceGuard::Endpoint InstanceGuard::openEndpoint(StandaloneToolWindow &window,
                                                    const QStringList &receivedPaths)
{
    const QString name = instanceServerName(tool);
    const QString address = Platform::localServerAddress(name);

    auto *server = new QLocalServer(QCoreApplication::instance());
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(address)) {
        // Someone else may listen there. With paths, hand them over; without, only a listener
        // that accepts a connection counts: an endpoint that merely cannot be opened must not
        // end the start as if a window were already open.
        const bool handedOver = receivedPaths.isEmpty()
            ? runningInstanceIsListening(name)
            : forwardPathsToRunningInstance(name, receivedPaths);
        if (handedOver) {
            delete server;
            return Endpoint::HandedOver;
        }
        // Nobody took over, so the name may be held by a socket file that a crashed process left
        // behind on POSIX. It is removed and listening gets one more try.
        QLocalServer::removeServer(address);
        if (!server->listen(address)) {
            qWarning().noquote() << "unable to create the tool instance endpoint" << name;
            delete server;
            return Endpoint::Failed;
        }
    }

    StandaloneToolWindow *target = &window;
    // The window is the context object, so Qt drops the connection when the window is destroyed
    // and the captured pointer is not used after that.
    QObject::connect(server, &QLocalServer::newConnection, target,
                     [server, target] { acceptForwardConnections(server, target); });

    // Its first tick comes one interval after the start, so inbox files written while nobody
    // listened are picked up then.
    auto *timer = new QTimer(server);
    QObject::connect(timer, &QTimer::timeout, target,
                     [target, inboxTool = tool] { drainForwardInbox(target, inboxTool); });
    timer->start(inboxPollIntervalMs);

    endpoint = server;
    inboxTimer = timer;
    return Endpoint::Listening;
}

QLocalServer *InstanceGuard::server() const
{
    return endpoint;
}

void InstanceGuard::release()
{
    if (inboxTimer)
        inboxTimer->stop();
    if (endpoint) {
        endpoint->close();
        // Deferred deletion lets release() run inside a handler of the server. The timer is the
        // server's child and goes with it, which clears its QPointer.
        endpoint->deleteLater();
        endpoint = nullptr;
    }
    lock.close();
}
