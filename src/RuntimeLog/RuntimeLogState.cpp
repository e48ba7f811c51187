/*
 * Keeps the log's one shared state object and opens its files, with stricter rules when the folder
 * is the shared temporary one.
 */
#include "RuntimeLogState.h"

#include "Platform.h"

namespace RuntimeLog::detail {

State &state()
{
    // Static initialisation runs once, even when several threads arrive here together.
    static State *const instance = new State;
    return *instance;
}

bool openLogFile(QFile &file, const State &s, QIODevice::OpenMode mode)
{
    if (!s.sharedTemporaryFolder)
        return file.open(mode);
    if (!s.folderUsable || !Platform::isTrustedFileForWriting(file.fileName()))
        return false;
    return file.open(mode, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

} // namespace RuntimeLog::detail
