/*
 * Keeps at most one Qt translator installed, the one for the current interface language. A
 * function-local static remembers it between calls, so that a repeated call takes the old one out
 * before it looks for the next.
 */
#include "QtTranslations.h"

#include "Localisation.h"

#include <QCoreApplication>
#include <QFile>
#include <QTranslator>

QString qtTranslationResource(const QString &languageCode)
{
    QString suffix;
    if (languageCode == QLatin1String("zh_CN") || languageCode == QLatin1String("zh_TW"))
        suffix = languageCode;
    else if (languageCode == QLatin1String("ja_JP"))
        suffix = QStringLiteral("ja");
    else if (languageCode == QLatin1String("ko_KR"))
        suffix = QStringLiteral("ko");
    else
        return QString();
    return QStringLiteral(":/qt-translations/qtbase_%1.qm").arg(suffix);
}

bool installQtTranslations()
{
    static QTranslator *installed = nullptr;
    if (installed) {
        QCoreApplication::removeTranslator(installed);
        delete installed;
        installed = nullptr;
    }
    // In the order of toolLanguageIndex, which picks the entry: slot 2 gives "ja_JP" and so
    // qtbase_ja.qm. Slot 4, English, gives an empty path, which counts as success with nothing
    // installed.
    static const char *const codes[] = {"zh_CN", "zh_TW", "ja_JP", "ko_KR", "en_US"};
    const QString resource = qtTranslationResource(QString::fromLatin1(codes[toolLanguageIndex()]));
    if (resource.isEmpty())
        return true;
    auto translator = new QTranslator;
    if (!QFile::exists(resource) || !translator->load(resource)) {
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    installed = translator;
    return true;
}
