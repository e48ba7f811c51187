/*
 * Splits a start's arguments into the self-test switch, matched whole and in exact case, and file
 * names, where a relative name is looked up from the current working directory.
 */
#include "StartupArguments.h"

#include <QFileInfo>

namespace {
constexpr QLatin1String inputPrefix("/input:");
}

bool hasSelfTestOption(const QStringList &arguments)
{
    return arguments.contains(selfTestOption, Qt::CaseSensitive);
}

QStringList collectReceivedPaths(const QStringList &arguments)
{
    QStringList paths;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        QString name = arguments.at(i);
        if (name.startsWith(inputPrefix, Qt::CaseInsensitive))
            name.remove(0, inputPrefix.size());
        // A bare "/input:" has become empty by now and is dropped here.
        if (name.isEmpty())
            continue;
        const QFileInfo info(name);
        if (info.exists())
            paths.append(info.absoluteFilePath());
    }
    return paths;
}
