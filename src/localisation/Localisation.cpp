#include "Localisation.h"

#include "TextCatalogues.h"

#include <QSettings>

namespace {

const QString languageKey = QStringLiteral("general/language");

// The stored value, or an empty string when the key is absent.
QString storedLanguage()
{
    return QSettings().value(languageKey).toString();
}

// The language every text uses: the stored one, or while none is stored the system's.
QString effectiveLanguage()
{
    const QString stored = storedLanguage();
    return stored.isEmpty() ? systemLanguageCode() : stored;
}

} // namespace

QString toolText(const QString &key)
{
    const QHash<QString, QStringList> &catalogue = TextCatalogues::toolCatalogue();
    auto row = catalogue.constFind(key);
    if (row == catalogue.constEnd() || row->isEmpty()) {
        const QHash<QString, QStringList> &runTexts = TextCatalogues::runTextCatalogue();
        row = runTexts.constFind(key);
        if (row == runTexts.constEnd() || row->isEmpty())
            return uiText(key);
    }
    const int index = toolLanguageIndex();
    return index < row->size() ? row->at(index) : key;
}

QString uiText(const QString &key)
{
    // Simplified Chinese is the source language: the key is the text, and the tables are not
    // needed at all.
    if (languageCode() == QLatin1String("zh_CN"))
        return key;

    const QHash<QString, QStringList> &tableA = TextCatalogues::fallbackTableA();
    const QHash<QString, QStringList> &tableB = TextCatalogues::fallbackTableB();
    auto row = tableA.constFind(key);
    if (row == tableA.constEnd()) {
        row = tableB.constFind(key);
        if (row == tableB.constEnd())
            return key;
    }
    const int index = uiLanguageIndex();
    return index < row->size() ? row->at(index) : key;
}

int toolLanguageIndex()
{
    const QString code = effectiveLanguage();
    if (code == QLatin1String("zh_TW"))
        return 1;
    if (code == QLatin1String("ja_JP"))
        return 2;
    if (code == QLatin1String("ko_KR"))
        return 3;
    if (code == QLatin1String("en_US"))
        return 4;
    return 0;
}

QString languageCode()
{
    return effectiveLanguage();
}

QString systemLanguageCode()
{
    return languageCodeForUiLanguages(QLocale::system().uiLanguages());
}

QString languageCodeForUiLanguages(const QStringList &uiLanguages)
{
    // The first of the user's languages that the program speaks decides; the tags are BCP 47
    // ("zh-Hant-HK", "ja-JP", "en"). Chinese goes by its script, which Qt fills in from the
    // territory where the tag names none (Hong Kong, Macau and Taiwan write Traditional Han).
    for (const QString &tag : uiLanguages) {
        const QLocale locale(tag);
        switch (locale.language()) {
        case QLocale::Chinese:
            return locale.script() == QLocale::TraditionalHanScript ? QStringLiteral("zh_TW")
                                                                    : QStringLiteral("zh_CN");
        case QLocale::Japanese:
            return QStringLiteral("ja_JP");
        case QLocale::Korean:
            return QStringLiteral("ko_KR");
        case QLocale::English:
            return QStringLiteral("en_US");
        default:
            break;
        }
    }
    return QStringLiteral("en_US");
}

int uiLanguageIndex()
{
    const QString code = languageCode();
    if (code == QLatin1String("zh_TW"))
        return 0;
    if (code == QLatin1String("ja_JP"))
        return 1;
    if (code == QLatin1String("ko_KR"))
        return 2;
    return 3;
}

QLocale sizeLocale()
{
    // With nothing stored, sizes are written as they are once the system's language is chosen.
    const QString code = effectiveLanguage();
    if (code == QLatin1String("zh_TW"))
        return QLocale(QLocale::Chinese, QLocale::TraditionalHanScript, QLocale::AnyTerritory);
    if (code == QLatin1String("ja_JP"))
        return QLocale(QLocale::Japanese, QLocale::Japan);
    if (code == QLatin1String("ko_KR"))
        return QLocale(QLocale::Korean, QLocale::SouthKorea);
    if (code == QLatin1String("en_US"))
        return QLocale(QLocale::English, QLocale::UnitedStates);
    return QLocale();
}
