#pragma once

// Process-wide state of the runtime log, shared by the files of this unit only.

#include <QFile>
#include <QMutex>
#include <QString>
#include <QtGlobal>

#include <atomic>

namespace RuntimeLog::detail {

struct State
{
    QString sessionId;
    QString logPath; // <log folder>/runtime.log
    QString annotationPath; // <log folder>/developer-notes.log
    // The log folder is the fallback inside the shared temporary folder: files there are
    // checked before every write and created owner-only (see openForAppend).
    bool sharedTemporaryFolder = false;
    // False when the shared-temporary fallback failed its ownership checks: the folder is
    // still the log folder, but nothing is written into it.
    bool folderUsable = true;
    QtMessageHandler previousHandler = nullptr;
    std::atomic<quint64> sequence {0};
    QMutex lock; // serialises every write to either file; not recursive
};

// The state lives until the process ends. It is deliberately never destroyed: the toolkit
// may still log from its own static destructors after ours have run.
State &state();

// Opens `file` with `mode`. In the shared temporary folder the file must be ours and not a
// symbolic link, and a new file is created owner-only.
bool openLogFile(QFile &file, const State &s, QIODevice::OpenMode mode);

} // namespace RuntimeLog::detail
