#include "Localisation.h"

#include "TextCatalogues.h"

#include <QMutex>
#include <QMutexLocker>
#include <QSettings>

#include <optional>

namespace {

const QString languageKey = QStringLiteral("general/language");

// What every lookup needs of the language, worked out once from the settings: opening a settings
// store reads and parses its file, which a list of many thousand rows must not do once per row.
struct LanguageState
{
    QString code; // the stored one, or while none is stored the system's
    int toolIndex = 0;
    int uiIndex = 3;
    QLocale sizes;
};

QMutex languageStateLock;
std::optional<LanguageState> languageState;

int toolIndexOf(const QString &code)
{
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

int uiIndexOf(const QString &code)
{
    if (code == QLatin1String("zh_TW"))
        return 0;
    if (code == QLatin1String("ja_JP"))
        return 1;
    if (code == QLatin1String("ko_KR"))
        return 2;
    return 3;
}

QLocale sizeLocaleOf(const QString &code)
{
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

// A copy of the language's state, read from the settings on the first call after a change.
LanguageState currentLanguage()
{
    const QMutexLocker lock(&languageStateLock);
    if (!languageState) {
        const QString stored = QSettings().value(languageKey).toString();
        const QString code = stored.isEmpty() ? systemLanguageCode() : stored;
        languageState = LanguageState{code, toolIndexOf(code), uiIndexOf(code), sizeLocaleOf(code)};
    }
    return *languageState;
}

} // namespace

void languageSettingChanged()
{
    const QMutexLocker lock(&languageStateLock);
    languageState.reset();
}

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
    const LanguageState language = currentLanguage();
    if (language.code == QLatin1String("zh_CN"))
        return key;

    const QHash<QString, QStringList> &tableA = TextCatalogues::fallbackTableA();
    const QHash<QString, QStringList> &tableB = TextCatalogues::fallbackTableB();
    auto row = tableA.constFind(key);
    if (row == tableA.constEnd()) {
        row = tableB.constFind(key);
        if (row == tableB.constEnd())
            return key;
    }
    const int index = language.uiIndex;
    return index < row->size() ? row->at(index) : key;
}

int toolLanguageIndex()
{
    return currentLanguage().toolIndex;
}

QString languageCode()
{
    return currentLanguage().code;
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
    return currentLanguage().uiIndex;
}

QLocale sizeLocale()
{
    // With nothing stored, sizes are written as they are once the system's language is chosen.
    return currentLanguage().sizes;
}
