/*
 * Forms the names by which processes of one tool meet. Each process computes them on its own, so a
 * changed format or user name rule keeps it from finding a process that uses the old one.
 */
#include "InstanceNames.h"

#include "Platform.h"

#include <QDir>
#include <QRegularExpression>

QString instanceUserName()
{
    QString name = qEnvironmentVariable("USERNAME");
#ifndef Q_OS_WIN
    // Two users of one machine must never share an endpoint or an inbox, and POSIX systems
    // keep the login name in USER.
    if (name.isEmpty())
        name = qEnvironmentVariable("USER");
#endif
    return name;
}

QString instanceMutexName(IntegratedTools::Tool tool)
{
    return QStringLiteral("Local\\Folivra.Tool.%1").arg(IntegratedTools::toolKey(tool));
}

QString instanceServerName(IntegratedTools::Tool tool)
{
    // Trimming happens here but not in the inbox path: " Anna " gives "anna" here and " anna "
    // there.
    QString user = instanceUserName().trimmed().toLower();
    if (user.isEmpty())
        user = QStringLiteral("default-user");
    return QStringLiteral("quillmark.Folivra.%1.%2").arg(IntegratedTools::toolKey(tool), user);
}

QString forwardInboxPath(IntegratedTools::Tool tool)
{
    // Compiled once and reused; a key such as "a.b c" becomes "a_b_c".
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9_-]"));
    QString key = IntegratedTools::toolKey(tool);
    key.replace(unsafe, QStringLiteral("_"));
    const QString user = instanceUserName().toLower();
    const QString folder = QStringLiteral("Folivra-%1-%2-inbox").arg(key, user);
    return QDir(Platform::temporaryDirectory()).absoluteFilePath(folder);
}
