/*
 * Sets up the log for one run of the program: it picks the folder, fills the shared state with the
 * paths and a session id, installs handleMessage() and then logs a line describing the program and
 * the system. That line is the first one sent through the new handler by this code. The path
 * getters read the same state afterwards.
 */
#include "RuntimeLog.h"

#include "LogFolder.h"
#include "Platform.h"
#include "RuntimeLogState.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QLibraryInfo>
#include <QOperatingSystemVersion>
#include <QStringList>
#include <QSysInfo>
#include <QVersionNumber>

namespace RuntimeLog {

namespace {

QString operatingSystemName()
{
    const QString name = QOperatingSystemVersion::current().name();
    return name.isEmpty() ? QSysInfo::productType() : name;
}

QString operatingSystemVersion()
{
    const QOperatingSystemVersion os = QOperatingSystemVersion::current();
    int major = os.majorVersion();
    int minor = os.minorVersion();
    int micro = os.microVersion();
    // QOperatingSystemVersion reports an unknown part as -1. A product version of "22.04" is
    // parsed as 22 and 4 with no third part, giving "22.4.0".
    if (major < 0) {
        // Linux and other systems without a known version scheme: use the distribution's.
        const QVersionNumber version = QVersionNumber::fromString(QSysInfo::productVersion());
        major = version.majorVersion();
        minor = version.minorVersion();
        micro = version.microVersion();
    }
    // A part can still be -1 when only the major version is known; it is written as 0.
    return QStringLiteral("%1.%2.%3").arg(qMax(major, 0)).arg(qMax(minor, 0)).arg(qMax(micro, 0));
}

// The UTC time to the millisecond keeps ids in order across clock changes for daylight saving, and
// the process id separates two programs started in the same millisecond. The id must not be empty,
// as initialize() uses it to detect a second call.
QString makeSessionId()
{
    return QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmsszzz"))
        + QLatin1Char('-') + QString::number(Platform::currentProcessId());
}

} // namespace

void initialize()
{
    detail::State &s = detail::state();
    // A second call would install the handler as its own predecessor: every message would
    // then recurse into the (non-recursive) lock.
    if (!s.sessionId.isEmpty())
        return;

    const QString executable = Platform::executableDirectory();
    const detail::LogFolderChoice choice = detail::chooseLogFolder(
        executable, Platform::applicationDataDirectory(), Platform::temporaryDirectory(),
        Platform::stateDirectory(), Platform::isSystemDirectory(executable));
    const QDir folder(choice.folder);
    // Both paths are set even when the folder was found unusable; that result travels in
    // folderUsable, within the state handed to openLogFile() at each write.
    s.logPath = folder.filePath(QStringLiteral("runtime.log"));
    s.annotationPath = folder.filePath(QStringLiteral("developer-notes.log"));
    s.sharedTemporaryFolder = choice.sharedTemporaryFolder;
    s.folderUsable = choice.usable;
    s.sessionId = makeSessionId();

    // Comes after the paths and the session id are stored, because from here on a message from any
    // thread enters the handler, which reads them.
    s.previousHandler = qInstallMessageHandler(handleMessage);

    // The items are joined with single spaces, so a value follows its key after a blank, as in
    // "os_version= 22.4.0". Anything that reads this line has to allow for that.
    const QStringList items = {
        QStringLiteral("session_begin"),
        QStringLiteral("app_version="),
        QCoreApplication::applicationVersion(),
        QStringLiteral("qt_version="),
        QString::fromLatin1(qVersion()),
        QStringLiteral("os="),
        operatingSystemName(),
        QStringLiteral("os_version="),
        operatingSystemVersion(),
        QStringLiteral("kernel="),
        QSysInfo::kernelType(),
        QSysInfo::kernelVersion(),
        QStringLiteral("cpu="),
        QSysInfo::currentCpuArchitecture(),
        QStringLiteral("build_cpu="),
        QSysInfo::buildCpuArchitecture(),
        QStringLiteral("executable="),
        QCoreApplication::applicationFilePath(),
    };
    qInfo().noquote() << items.join(QLatin1Char(' '));
}

QString logFilePath()
{
    return detail::state().logPath;
}

QString annotationFilePath()
{
    return detail::state().annotationPath;
}

} // namespace RuntimeLog
