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

// The language's facts from its code: its column in the tools catalogue, in the fallback tables,
// and the locale sizes are written in. Simplified Chinese, the source language (and any code not
// known), is the catalogue's first column, has no column in the fallback tables (its texts are
// their keys) and writes sizes in the default locale.
LanguageState stateOf(const QString &code)
{
    struct Known
    {
        const char *code;
        int toolIndex;
        int uiIndex;
        QLocale::Language language;
        QLocale::Script script;
        QLocale::Territory territory;
    };
    static constexpr Known known[] = {
        {"zh_TW", 1, 0, QLocale::Chinese, QLocale::TraditionalHanScript, QLocale::AnyTerritory},
        {"ja_JP", 2, 1, QLocale::Japanese, QLocale::AnyScript, QLocale::Japan},
        {"ko_KR", 3, 2, QLocale::Korean, QLocale::AnyScript, QLocale::SouthKorea},
        {"en_US", 4, 3, QLocale::English, QLocale::AnyScript, QLocale::UnitedStates},
    };
    for (const Known &k : known) {
        if (code == QLatin1String(k.code))
            return {code, k.toolIndex, k.uiIndex, QLocale(k.language, k.script, k.territory)};
    }
    return {code, 0, 3, QLocale()};
}

// A copy of the language's state, read from the settings on the first call after a change.
LanguageState currentLanguage()
{
    const QMutexLocker lock(&languageStateLock);
    if (!languageState) {
        const QString stored = QSettings().value(languageKey).toString();
        const QString code = stored.isEmpty() ? systemLanguageCode() : stored;
        languageState = stateOf(code);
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
