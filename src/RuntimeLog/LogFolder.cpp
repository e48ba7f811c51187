#include "LogFolder.h"

#include "Platform.h"

#include <QDir>

namespace RuntimeLog::detail {

namespace {

bool takeFolder(const QString &folder)
{
    return QDir().mkpath(folder) && Platform::isWritableDirectory(folder);
}

} // namespace

LogFolderChoice chooseLogFolder(const QString &executableDirectory,
                                const QString &applicationDataDirectory,
                                const QString &temporaryDirectory, const QString &stateDirectory,
                                bool executableInSystemDirectory)
{
    LogFolderChoice choice;

    // An installed program (/usr/bin) must not leave a "logs" folder among the system's files,
    // even where it could (as root).
    if (!executableDirectory.isEmpty() && !executableInSystemDirectory) {
        const QString folder = QDir(executableDirectory).filePath(QStringLiteral("logs"));
        if (takeFolder(folder)) {
            choice.folder = folder;
            return choice;
        }
    }

    if (!stateDirectory.isEmpty()) {
        const QString folder = QDir(stateDirectory).filePath(QStringLiteral("logs"));
        if (takeFolder(folder)) {
            choice.folder = folder;
            return choice;
        }
    }

    // Without an application data location the candidate is skipped: appending "/logs" to
    // an empty text would name a folder at the root of the file system.
    if (!applicationDataDirectory.isEmpty()) {
        const QString folder = applicationDataDirectory + QStringLiteral("/logs");
        if (takeFolder(folder)) {
            choice.folder = folder;
            return choice;
        }
    }

    // The last resort is taken even when it cannot be created; writes then fail silently.
    // Where the temporary folder is shared with other users, it is created owner-only and
    // written to only while it is ours.
    choice.folder = QDir(temporaryDirectory).filePath(QStringLiteral("Folivra/logs"));
    if (Platform::temporaryDirectoryIsShared()) {
        choice.sharedTemporaryFolder = true;
        choice.usable = Platform::ensurePrivateDirectory(choice.folder);
    } else {
        QDir().mkpath(choice.folder);
    }
    return choice;
}

} // namespace RuntimeLog::detail
