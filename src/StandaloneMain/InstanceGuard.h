#pragma once

#include "InstanceLock.h"
#include "IntegratedTools.h"

#include <QPointer>
#include <QStringList>

class QLocalServer;
class QTimer;
class StandaloneToolWindow;

// One window per tool and user. The guard takes the instance lock to learn the role of this
// process; a later process hands its paths to the first one and ends, the first one opens the
// endpoint (a local server and the 100 ms inbox timer) through which later paths reach its
// window.
class InstanceGuard
{
public:
    enum class Role {
        Failed, // the instance lock cannot be created
        First, // no other process of the tool runs for this user
        Later, // another process runs: hand the paths over
    };

    enum class Endpoint {
        Listening, // the server listens and the inbox timer runs
        HandedOver, // another process listens and took the paths: end with 0, window unshown
        Failed, // neither: end with the instance failure code, window unshown
    };

    explicit InstanceGuard(IntegratedTools::Tool tool);
    ~InstanceGuard(); // release()
    InstanceGuard(const InstanceGuard &) = delete;
    InstanceGuard &operator=(const InstanceGuard &) = delete;

    Role acquire();

    // Hand-over of a later process: forward `paths` over the socket, else queue them in the
    // inbox. Returns 0, or the instance failure code when both failed (the lock is then
    // released).
    int handOver(const QStringList &paths);

    // Endpoint of the first process, after its window exists and holds `receivedPaths`.
    // Creates the server (owned by the application object, restricted to the current user),
    // connects it to the window and starts the inbox timer.
    Endpoint openEndpoint(StandaloneToolWindow &window, const QStringList &receivedPaths);

    // Gives the role up so that a new process can become the first instance: stops the inbox
    // timer, closes the server and releases the lock. Safe to call more than once.
    void release();

    // The listening server; null before openEndpoint() succeeded and after release().
    QLocalServer *server() const;

private:
    IntegratedTools::Tool tool;
    Platform::InstanceLock lock;
    QPointer<QLocalServer> endpoint;
    QPointer<QTimer> inboxTimer;
};
