#pragma once

#include <QString>

namespace RuntimeLog::detail {

struct LogFolderChoice
{
    QString folder;
    bool sharedTemporaryFolder = false; // the third candidate was taken, in a shared folder
    bool usable = true;                 // false: third candidate failed its ownership checks
};

// Picks the log folder from the three candidates, in order: <executable folder>/logs,
// <application data folder>/logs, <temporary folder>/Folivra/logs. A candidate is taken when
// it can be created (or exists) and is writable; the third one is taken in any case.
LogFolderChoice chooseLogFolder(const QString &executableDirectory,
                                const QString &applicationDataDirectory,
                                const QString &temporaryDirectory);

} // namespace RuntimeLog::detail
