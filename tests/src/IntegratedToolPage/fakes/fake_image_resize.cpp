// A stand-in for the image-resize program: records its arguments and working folder as one JSON
// object in the file named by FOLIVRA_FAKE_RESIZE_RECORD (written whole, then renamed into
// place, so a test never reads half a record), and exits.

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

int main(int argc, char **argv)
{
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    const QString recordPath = qEnvironmentVariable("FOLIVRA_FAKE_RESIZE_RECORD");
    if (recordPath.isEmpty())
        return 1;

    QJsonObject record;
    record.insert(QStringLiteral("args"), QJsonArray::fromStringList(args));
    record.insert(QStringLiteral("cwd"), QDir::currentPath());
    const QString partial = recordPath + QStringLiteral(".part");
    QFile file(partial);
    if (!file.open(QIODevice::WriteOnly))
        return 1;
    file.write(QJsonDocument(record).toJson(QJsonDocument::Compact));
    file.close();
    return QFile::rename(partial, recordPath) ? 0 : 1;
}
