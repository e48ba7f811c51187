#include "protocol/jobreader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

namespace Protocol {

namespace {

bool fail(QString *errorString, const QString &reason)
{
    if (errorString)
        *errorString = reason;
    return false;
}

bool truthValue(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Bool:
        return value.toBool();
    case QJsonValue::Double:
        return value.toDouble() != 0.0;
    case QJsonValue::String:
        return !value.toString().isEmpty();
    case QJsonValue::Array:
        return !value.toArray().isEmpty();
    case QJsonValue::Object:
        return !value.toObject().isEmpty();
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        break;
    }
    return false;
}

// Length of the root part of an absolute path with "/" separators: "/",
// "C:/" or "//server/share/".
qsizetype rootLength(const QString &path)
{
    if (path.startsWith(QLatin1String("//"))) {
        qsizetype end = path.indexOf(QLatin1Char('/'), 2);
        if (end >= 0)
            end = path.indexOf(QLatin1Char('/'), end + 1);
        return end < 0 ? path.size() : end + 1;
    }
    const char16_t drive = path.isEmpty() ? u'\0' : path.at(0).unicode();
    const bool driveLetter = (drive >= u'A' && drive <= u'Z') || (drive >= u'a' && drive <= u'z');
    if (path.size() >= 3 && driveLetter && path.at(1) == QLatin1Char(':')
        && path.at(2) == QLatin1Char('/'))
        return 3;
    return path.startsWith(QLatin1Char('/')) ? 1 : 0;
}

QString joined(const QString &directory, const QString &name)
{
    return directory.endsWith(QLatin1Char('/')) ? directory + name
                                                : directory + QLatin1Char('/') + name;
}

} // namespace

QString resolvePath(const QString &path, const QString &baseDir)
{
    QString absolute = QDir::fromNativeSeparators(path);
    // Qt takes a leading ':' for its resource system and calls such a path
    // absolute; for the file system it is an ordinary relative name.
    if (QDir::isRelativePath(absolute) || absolute.startsWith(QLatin1Char(':')))
        absolute = joined(QDir::fromNativeSeparators(QDir(baseDir).absolutePath()), absolute);

    // Walk the components from the root. Each prefix that exists is replaced
    // by its canonical form, so a link is followed before a ".." after it is
    // applied; a prefix that does not exist is kept as text.
    const qsizetype rootSize = rootLength(absolute);
    QString resolved = absolute.left(rootSize);
    const QStringList components =
        absolute.mid(rootSize).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString &component : components) {
        if (component == QLatin1String("."))
            continue;
        if (component == QLatin1String("..")) {
            // Drop the last component, never the root.
            const qsizetype ownRoot = rootLength(resolved);
            if (resolved.size() > ownRoot) {
                const qsizetype slash = resolved.lastIndexOf(QLatin1Char('/'));
                resolved.truncate(slash < ownRoot ? ownRoot : slash);
            }
            continue;
        }
        resolved = joined(resolved, component);
        const QString canonical = QFileInfo(resolved).canonicalFilePath();
        if (!canonical.isEmpty())
            resolved = canonical;
    }
    return resolved;
}

bool parseSlimmingJob(const QByteArray &json, SlimmingJob *job, QString *errorString)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return fail(errorString,
                    QStringLiteral("job file is not valid JSON: %1 at offset %2")
                        .arg(parseError.errorString())
                        .arg(parseError.offset));
    if (!document.isObject())
        return fail(errorString, QStringLiteral("job file does not hold a JSON object"));

    const QJsonObject object = document.object();
    const QJsonValue filesValue = object.value(QLatin1String("files"));
    if (!filesValue.isUndefined() && !filesValue.isNull() && !filesValue.isArray())
        return fail(errorString, QStringLiteral("job key \"files\" is not an array"));

    const QString workingDirectory = QDir::currentPath();
    QStringList files;
    QStringList listedFiles;
    const QJsonArray entries = filesValue.toArray();
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const QJsonValue entry = entries.at(i);
        if (!entry.isString())
            return fail(errorString,
                        QStringLiteral("job \"files\" entry %1 is not a string").arg(i));
        files.append(resolvePath(entry.toString(), workingDirectory));
        listedFiles.append(entry.toString());
    }

    job->files = files;
    job->listedFiles = listedFiles;
    job->deep = truthValue(object.value(QLatin1String("deep")));
    return true;
}

bool readSlimmingJob(const QString &jobPath, SlimmingJob *job, QString *errorString)
{
    QFile file(jobPath);
    if (!file.open(QIODevice::ReadOnly))
        return fail(errorString,
                    QStringLiteral("cannot open job file %1: %2").arg(jobPath, file.errorString()));
    const QByteArray contents = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return fail(errorString,
                    QStringLiteral("cannot read job file %1: %2").arg(jobPath, file.errorString()));
    return parseSlimmingJob(contents, job, errorString);
}

} // namespace Protocol
