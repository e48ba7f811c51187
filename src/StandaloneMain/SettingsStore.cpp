/*
 * Points default-constructed QSettings at one INI file and repairs a section header in it. The
 * repair works on raw bytes, line by line, so comments, order and line endings stay as they were.
 */
#include "SettingsStore.h"

#include "Localisation.h"
#include "Platform.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QSettings>

QString configureSettingsStore()
{
    const QString folder = Platform::configurationDirectory();
    QDir().mkpath(folder);
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder);

    const QString iniFile =
        QDir(folder).filePath(QCoreApplication::organizationName() + u'/'
                              + QCoreApplication::applicationName() + QStringLiteral(".ini"));
    // Runs before any settings object reads the file through the new path, so the first lookup
    // already sees the repaired header.
    repairGeneralSettingsSection(iniFile);
    // A language looked up before this came from another store, or from none.
    languageSettingChanged();
    return iniFile;
}

bool repairGeneralSettingsSection(const QString &iniFile)
{
    QFile file(iniFile);
    if (!file.exists())
        return true;
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QByteArray content = file.readAll();
    file.close();

    static const QByteArray wanted = QByteArrayLiteral("[%general]");
    bool changed = false;
    qsizetype lineStart = 0;
    while (lineStart < content.size()) {
        qsizetype lineEnd = content.indexOf('\n', lineStart);
        // The last line may lack a line feed; it then ends at the end of the content.
        if (lineEnd < 0)
            lineEnd = content.size();
        const QByteArray line = content.mid(lineStart, lineEnd - lineStart).trimmed();
        // "[%General]" matches and is changed, while "[%general]" is skipped, so a file already
        // repaired is not written again. Trimming above also removes the carriage return of a CRLF
        // line.
        if (line.compare(wanted, Qt::CaseInsensitive) == 0 && line != wanted) {
            // Same length, so the header can be overwritten in place.
            const qsizetype headerStart = content.indexOf('[', lineStart);
            content.replace(headerStart, wanted.size(), wanted);
            changed = true;
        }
        // lineEnd is still valid after a replacement because the size did not change.
        lineStart = lineEnd + 1;
    }
    if (!changed)
        return true;

    // The new content goes to a temporary file that replaces the old one on commit, so a failure
    // before that leaves the settings as they were.
    QSaveFile rewritten(iniFile);
    if (!rewritten.open(QIODevice::WriteOnly))
        return false;
    if (rewritten.write(content) != content.size())
        return false;
    return rewritten.commit();
}
