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
    const QString code = QSettings().value(languageKey, QStringLiteral("zh_CN")).toString();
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
    const QString stored = storedLanguage();
    if (!stored.isEmpty())
        return stored;
    return languageCodeForLocaleName(QLocale::system().name());
}

QString languageCodeForLocaleName(const QString &localeName)
{
    // The name has the form language_TERRITORY. Taiwan and Hong Kong come before the general
    // Chinese rule, which takes every other Chinese locale (mainland, Singapore, Macau) to
    // Simplified Chinese. The language part is compared whole, so that a longer language code
    // that merely begins with "ko" or "ja" (Konkani is "kok") is not taken for Korean or Japanese.
    const QString name = localeName.toLower();
    const QString language = name.section(QLatin1Char('_'), 0, 0);
    if (name.startsWith(QLatin1String("zh_tw")) || name.startsWith(QLatin1String("zh_hk")))
        return QStringLiteral("zh_TW");
    if (language == QLatin1String("ja"))
        return QStringLiteral("ja_JP");
    if (language == QLatin1String("ko"))
        return QStringLiteral("ko_KR");
    if (language == QLatin1String("zh"))
        return QStringLiteral("zh_CN");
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
    const QString code = storedLanguage();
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
