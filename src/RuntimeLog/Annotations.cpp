/*
 * Appends a developer's note as one line to the annotation file, then repeats it through the
 * logging channel. The session id comes from the state shared with the message handler, so a note
 * can be matched with the log lines of the same run. Both writers take the same lock.
 */
#include "RuntimeLog.h"

#include "RuntimeLogState.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QMutexLocker>
#include <QTextStream>

namespace RuntimeLog {

bool appendAnnotation(const QString &type, const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return false;

    detail::State &s = detail::state();
    {
        QMutexLocker locker(&s.lock);
        if (s.annotationPath.isEmpty())
            return false;
        QFile file(s.annotationPath);
        if (!detail::openLogFile(file, s,
                                 QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
            return false;

        // Turns line breaks and runs of white space into single spaces, which keeps one note on
        // one line; quotes are escaped because the text field is itself quoted.
        QString collapsed = trimmed.simplified();
        collapsed.replace(QLatin1Char('"'), QStringLiteral("\\\""));

        QTextStream stream(&file);
        stream << QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz"))
               << " session=" << s.sessionId
               << " version=" << QCoreApplication::applicationVersion() << " type=" << type
               << " text=\"" << collapsed << "\"\n";
        stream.flush();
        file.close();
    }

    // Only after the lock is released: the handler takes it again for this message.
    qInfo().noquote() << "developer_annotation type=" << type << "text=" << trimmed;
    return true;
}

} // namespace RuntimeLog
