#pragma once

#include "IntegratedTools.h"

class QLocalServer;
class QLocalSocket;
class QWidget;
class StandaloneToolWindow;

// The receiving side of path forwarding, inside the event loop of the first instance. Paths
// from the socket and from the inbox enter the page through StandaloneToolWindow::addPaths,
// and the window then comes to the front. Nothing here reports errors: a refused frame or an
// unreadable inbox file is passed over silently.

// Handler of the server's new-connection notification: takes every pending connection and
// reads its frame as it arrives. Each socket is deleted once it is disconnected.
void acceptForwardConnections(QLocalServer *server, StandaloneToolWindow *window);

// Handler of a socket's ready-read notification. Bytes of an incomplete frame wait in the
// socket's dynamic property "folivraPayload". A frame whose length lies outside 0 to 16 MiB is
// refused by disconnecting; a complete frame adds its paths (if any) and ends the connection.
void readForwardedPayload(QLocalSocket *socket, StandaloneToolWindow *window);

// Handler of the 100 ms inbox timer: reads the "*.paths" files of forwardInboxPath(tool) in
// name order, adds their paths and deletes each file that held at least one path. An inbox
// folder that is not ours, or that others may write to, is not read.
void drainForwardInbox(StandaloneToolWindow *window, IntegratedTools::Tool tool);

// Shows the window (in its normal state when it is minimised), raises and activates it.
void bringToFront(QWidget *window);
