#pragma once

#include <QLocale>
#include <QString>

// Text lookup of the window program. Every user-visible text is written in Simplified Chinese at
// the call site and passed through toolText(); placeholders ("%1", "%2", ...) stay in the key and
// are filled by the caller after the lookup. A text without a catalogue row comes back unchanged.
//
// The interface language is the settings key "general/language" (one of "zh_CN", "zh_TW",
// "ja_JP", "ko_KR", "en_US"); it is read on every call, never cached.

// Text of the current language for a Simplified Chinese key: the tools catalogue first, then the
// fallback catalogue (uiText), else the key itself.
QString toolText(const QString &key);

// Lookup in the fallback catalogue only (table A, then table B). Returns the key unchanged when the
// language is "zh_CN" or no row holds the key.
QString uiText(const QString &key);

// Slot of the current language in a tools-catalogue row: zh_CN 0, zh_TW 1, ja_JP 2, ko_KR 3,
// en_US 4; a missing setting or any other value gives 0. Ignores the system locale.
int toolLanguageIndex();

// The stored language code exactly as stored when non-empty; otherwise derived from the system
// locale (see languageCodeForLocaleName).
QString languageCode();

// Slot of languageCode() in a fallback row: zh_TW 0, ja_JP 1, ko_KR 2, anything else 3 (English).
int uiLanguageIndex();

// Locale for number and data-size formatting: the stored language's locale, or the default
// (system) locale when the setting is absent, empty, "zh_CN" or unrecognised.
QLocale sizeLocale();

// Language code for a locale name such as "zh_HK" or "pt_BR": zh_tw and zh_hk give "zh_TW",
// language ja "ja_JP", ko "ko_KR", any other zh "zh_CN", everything else "en_US"
// (case-insensitive; the language part must match whole).
QString languageCodeForLocaleName(const QString &localeName);

// The credit line of the tool page in Simplified Chinese (maker and contact address), to be passed
// through toolText() like every other text.
QString toolCreditSource();
