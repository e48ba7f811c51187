/*
 * Receives each message of Qt's logging channel, formats it as one record and appends it to the
 * log file, then passes it on to the handler that was installed before. One lock covers the size
 * check, the write and the forwarding, so records from several threads do not mix. The file is
 * opened and closed for each message, which lets rotation rename it between two writes.
 */
#include "RuntimeLog.h"

#include "Platform.h"
#include "RuntimeLogState.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QTextStream>

#include <cstdlib>

namespace RuntimeLog {

namespace {

constexpr qint64 RotationLimit = 5242880; // 5 MiB; a file larger than this is rotated

const char *levelWord(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return "DEBUG";
    case QtWarningMsg:
        return "WARN";
    case QtCriticalMsg:
        return "ERROR";
    case QtInfoMsg:
        return "INFO";
    case QtFatalMsg:
    default:
        return "FATAL";
    }
}

// The file-name part of a source path; either slash separates folders.
QString sourceFileName(const char *file)
{
    const QString path = QString::fromUtf8(file);
    const qsizetype cut =
        qMax(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return path.mid(cut + 1);
}

// Keeps one older generation. The previous one is removed first because QFile::rename() does not
// overwrite an existing file. The check runs before the write, so the file can exceed the limit by
// its last record.
void rotateIfTooLarge(const QString &logPath)
{
    if (QFileInfo(logPath).size() <= RotationLimit) // a missing file has size 0
        return;
    const QString previous = logPath + QStringLiteral(".1");
    QFile::remove(previous);
    QFile::rename(logPath, previous);
}

} // namespace

void handleMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    detail::State &s = detail::state();
    // Held until the function returns, including the call to the previous handler. Code running
    // under it must not log, since a nested message would wait for this same lock.
    QMutexLocker locker(&s.lock);

    if (!s.logPath.isEmpty()) {
        rotateIfTooLarge(s.logPath);

        QFile file(s.logPath);
        if (detail::openLogFile(file, s,
                                QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
            QString line;
            line +=
                QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz"));
            // The number is taken only once the file is open, so a message that could not be
            // written leaves no gap in the sequence.
            line += QStringLiteral(" seq=") + QString::number(s.sequence.fetch_add(1));
            line += QStringLiteral(" session=") + s.sessionId;
            line += QStringLiteral(" level=") + QLatin1String(levelWord(type));
            line += QStringLiteral(" pid=") + QString::number(Platform::currentProcessId());
            line += QStringLiteral(" thread=") + QString::number(Platform::currentThreadId());
            if (context.category)
                line += QStringLiteral(" category=") + QString::fromUtf8(context.category);
            line += QStringLiteral(" message=\"") + message + QLatin1Char('"');
            if (context.file && *context.file)
                line += QStringLiteral(" source=") + sourceFileName(context.file) + QLatin1Char(':')
                    + QString::number(context.line);
            if (context.function && *context.function)
                line += QStringLiteral(" function=\"") + QString::fromUtf8(context.function)
                    + QLatin1Char('"');

            QTextStream stream(&file);
            stream << line << '\n';
            stream.flush();
            file.close();
        }
    }

    // Runs even when no path is set or the file did not open, so the message still reaches the
    // earlier output.
    if (s.previousHandler)
        s.previousHandler(type, context, message);

    if (type == QtFatalMsg)
        std::abort();
}

} // namespace RuntimeLog
