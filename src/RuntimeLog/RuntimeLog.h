#pragma once

// The window program's diagnostic log: runtime.log (one key=value line per message of the
// toolkit's logging channel, rotated past 5 MiB), developer-notes.log (hand-written notes)
// and a copy of the release history next to them.

#include <QString>
#include <QtGlobal>

class QMessageLogContext;

namespace RuntimeLog {

// Chooses the log folder, names the session, installs handleMessage() as the process-wide
// message handler and logs the session_begin line. Call once, after the application object
// has its organisation name, application name and version.
void initialize();

// Copies the resource ":/docs/release-history.json" into the log folder. Call after
// initialize().
void recordReleaseHistory();

// Appends one line to developer-notes.log. False for text that is empty after trimming or
// when the file cannot be opened.
bool appendAnnotation(const QString &type, const QString &text);

// Paths of runtime.log and developer-notes.log; empty before initialize().
QString logFilePath();
QString annotationFilePath();

// The message handler installed by initialize(); not meant to be called directly.
void handleMessage(QtMsgType type, const QMessageLogContext &context, const QString &message);

} // namespace RuntimeLog
