#pragma once

#include "IntegratedTools.h"

#include <QString>

// Names through which the processes of one tool and one user find each other: the instance
// lock, the local server and the inbox folder. They are part of the interface between
// processes and are formed exactly so. The user name is read afresh at each call.

// The user name of the environment: USERNAME; where that is unset or empty on POSIX (which
// rarely sets it), the login name in USER. Empty when neither is set.
QString instanceUserName();

// "Local\Folivra.Tool.<tool key>". The user plays no part: the namespace is per logon on
// Windows, and the POSIX lock lives in a per-user folder.
QString instanceMutexName(IntegratedTools::Tool tool);

// "quillmark.Folivra.<tool key>.<user>", the user name trimmed and lower-cased, or
// "default-user" when that leaves nothing.
QString instanceServerName(IntegratedTools::Tool tool);

// The absolute path of "Folivra-<tool key>-<user>-inbox" in the system temporary folder: every
// character of the key outside [A-Za-z0-9_-] replaced by "_", the user name lower-cased but
// not trimmed, and empty when unset.
QString forwardInboxPath(IntegratedTools::Tool tool);
