#include "RuntimeLog.h"

#include "RuntimeLogState.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace RuntimeLog {

void recordReleaseHistory()
{
    const detail::State &s = detail::state();
    if (s.logPath.isEmpty())
        return;

    QFile resource(QStringLiteral(":/docs/release-history.json"));
    if (!resource.open(QIODevice::ReadOnly))
        return;
    const QByteArray bytes = resource.readAll();

    const QString destination =
        QFileInfo(s.logPath).absoluteDir().filePath(QStringLiteral("release-history.json"));
    QFile file(destination);
    // Binary mode: the copy must be byte-identical, so no line-end translation.
    if (!detail::openLogFile(file, s, QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    const bool written = file.write(bytes) == bytes.size();
    const bool closed = file.flush();
    file.close();
    if (!written || !closed) {
        // A half-written copy would pass for the real history.
        file.remove();
        return;
    }

    qInfo().noquote() << "release history written" << destination;
}

} // namespace RuntimeLog
