#include "protocol/jobwriter.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryFile>

namespace Protocol {

namespace {

// QJsonObject keeps its keys sorted by code point and Compact writes no
// spaces, no newline and non-ASCII characters unescaped: exactly the job layout.
QByteArray compactJson(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace

QByteArray slimmingJobJson(const SlimmingJob &job)
{
    QJsonObject object;
    object.insert(QStringLiteral("deep"), job.deep);
    if (job.scan)
        object.insert(QStringLiteral("scan"), true);
    if (job.keepDates)
        object.insert(QStringLiteral("keepDates"), true);
    object.insert(QStringLiteral("files"), QJsonArray::fromStringList(job.files));
    return compactJson(object);
}

QByteArray layerExportJobJson(const LayerExportJob &job)
{
    QJsonObject object;
    object.insert(QStringLiteral("files"), QJsonArray::fromStringList(job.files));
    object.insert(QStringLiteral("output"), job.output);
    object.insert(QStringLiteral("sizingMode"), job.sizingMode);
    object.insert(QStringLiteral("trimTransparency"), job.trimTransparency);
    return compactJson(object);
}

QString writeJobFile(const QString &nameTemplate, const QByteArray &contents, QString *errorString)
{
    // Qt reports a temporary folder that does not exist as an empty path,
    // which QDir would take as the working directory.
    const QString folder = QDir::tempPath();
    if (folder.isEmpty()) {
        if (errorString)
            *errorString = QStringLiteral("the temporary folder does not exist");
        return QString();
    }

    QTemporaryFile file(QDir(folder).filePath(nameTemplate));
    file.setAutoRemove(false);
    if (!file.open()) {
        if (errorString)
            *errorString = file.errorString();
        return QString();
    }

    const QString path = file.fileName();
    // Writes are buffered: a full disk or a size limit shows up only when the
    // buffer reaches the file, so the flush and the close are checked too.
    const bool written = file.write(contents) == contents.size() && file.flush();
    QString reason = written ? QString() : file.errorString();
    file.close();
    if (reason.isEmpty() && file.error() != QFileDevice::NoError)
        reason = file.errorString();
    if (!reason.isEmpty()) {
        QFile::remove(path);
        if (errorString)
            *errorString = reason;
        return QString();
    }
    return path;
}

QString writeSlimmingJobFile(const SlimmingJob &job, QString *errorString)
{
    return writeJobFile(QLatin1String(slimmingJobTemplate), slimmingJobJson(job), errorString);
}

QString writeLayerExportJobFile(const LayerExportJob &job, QString *errorString)
{
    return writeJobFile(QLatin1String(layerExportJobTemplate), layerExportJobJson(job),
                        errorString);
}

} // namespace Protocol
