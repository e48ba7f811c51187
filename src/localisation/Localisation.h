#pragma once

#include <QLocale>
#include <QString>
#include <QStringList>

// Text lookup of the window program. Every user-visible text is written in Simplified Chinese at
// the call site and passed through toolText(); placeholders ("%1", "%2", ...) stay in the key and
// are filled by the caller after the lookup. A text without a catalogue row comes back unchanged.
//
// The interface language is the settings key "general/language" (one of "zh_CN", "zh_TW",
// "ja_JP", "ko_KR", "en_US"). It is read from the settings once and kept: whoever writes the key,
// or points the settings at another store, calls languageSettingChanged() afterwards. While none is
// stored, every lookup follows the system's languages (systemLanguageCode), and nothing is written
// until the user chooses one.

// The stored language (or the settings store) changed: the next lookup reads it again.
void languageSettingChanged();

// Text of the current language for a Simplified Chinese key: the tools catalogue first, then the
// fallback catalogue (uiText), else the key itself.
QString toolText(const QString &key);

// Lookup in the fallback catalogue only (table A, then table B). Returns the key unchanged when the
// language is "zh_CN" or no row holds the key.
QString uiText(const QString &key);

// Slot of the current language in a tools-catalogue row: zh_CN 0, zh_TW 1, ja_JP 2, ko_KR 3,
// en_US 4; any other stored value gives 0. A missing setting takes the system's language.
int toolLanguageIndex();

// The stored language code exactly as stored when non-empty; otherwise the system's
// (systemLanguageCode).
QString languageCode();

// Slot of languageCode() in a fallback row: zh_TW 0, ja_JP 1, ko_KR 2, anything else 3 (English).
int uiLanguageIndex();

// Locale for number and data-size formatting: the stored language's locale, or the default
// (system) locale when it is "zh_CN" or unrecognised; with no setting, the same for the system's
// language (systemLanguageCode), so that a French system gets English sizes beside English texts.
QLocale sizeLocale();

// The language of the system's user interface among the five: languageCodeForUiLanguages of
// QLocale::system().uiLanguages().
QString systemLanguageCode();

// The first tag of a list of BCP 47 language tags (the user's order of preference) whose language
// the program speaks: Chinese in Traditional Han script ("zh-TW", "zh-HK", "zh-MO", "zh-Hant")
// gives "zh_TW", any other Chinese ("zh-CN", "zh-SG", "zh-Hans", "zh") "zh_CN", Japanese
// "ja_JP", Korean "ko_KR", English "en_US"; a list with none of them gives "en_US".
QString languageCodeForUiLanguages(const QStringList &uiLanguages);

// The credit line of the tool page in Simplified Chinese (maker and contact address), to be passed
// through toolText() like every other text.
QString toolCreditSource();
