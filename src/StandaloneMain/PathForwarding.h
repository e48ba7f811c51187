#pragma once

#include "IntegratedTools.h"

#include <QString>
#include <QStringList>

// The sending side of path forwarding, used by a later process (and by a first instance that
// cannot open its endpoint) before any window is shown. The waits block the calling thread.

// Sends `paths` in one frame to the instance listening on the local server `serverName`.
// Up to 30 attempts, each a connection wait of 100 ms followed by a 50 ms pause, so that an
// instance that starts listening up to about 4.5 seconds later still gets the frame. True when
// the whole frame was written and flushed, and at once, without any connection, when `paths`
// is empty.
bool forwardPathsToRunningInstance(const QString &serverName, const QStringList &paths);

// True when an instance accepts a connection on `serverName`, tried like the forwarding
// above. Nothing is sent.
bool runningInstanceIsListening(const QString &serverName);

// Writes `paths` as a new "<UUID>.paths" file into forwardInboxPath(tool), atomically: the
// file appears complete under its final name or not at all. The inbox folder is created
// owner-only, and a folder that belongs to someone else or that others may write to is not
// used. True when the file was committed.
bool queuePathsInInbox(IntegratedTools::Tool tool, const QStringList &paths);
