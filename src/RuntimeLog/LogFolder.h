#pragma once

#include <QString>

namespace RuntimeLog::detail {

struct LogFolderChoice
{
    QString folder;
    bool sharedTemporaryFolder = false; // the third candidate was taken, in a shared folder
    bool usable = true; // false: third candidate failed its ownership checks
};

// Picks the log folder from the candidates, in order: <executable folder>/logs (unless the
// executable lives in a system folder, see Platform::isSystemDirectory), <state folder>/logs
// when the platform has a per-user state folder (Platform::stateDirectory), <application data
// folder>/logs, <temporary folder>/Folivra/logs. A candidate is taken when it can be created
// (or exists) and is writable; the last one is taken in any case. A portable copy in a folder
// of the user's own keeps its logs next to itself.
LogFolderChoice chooseLogFolder(const QString &executableDirectory,
                                const QString &applicationDataDirectory,
                                const QString &temporaryDirectory,
                                const QString &stateDirectory = QString(),
                                bool executableInSystemDirectory = false);

} // namespace RuntimeLog::detail
