#pragma once

#include <QString>

// Qt's own texts (standard buttons, message boxes, file and folder dialogs, the context menus of
// text fields) in the interface language. The program carries Qt's translations for its five
// languages in its resources (":/qt-translations/qtbase_<language>.qm", copied from the system's
// Qt at build time), so they do not depend on what the machine running it has installed.

// The resource path of Qt's translation for a language code ("zh_CN", "zh_TW", "ja_JP",
// "ko_KR"); empty for English, which needs none, and for any other code.
QString qtTranslationResource(const QString &languageCode);

// Installs Qt's translation for the interface language (the stored setting; Simplified Chinese
// when none is stored, as for the tool texts), replacing one installed before. Returns false when
// the language needs a translation that the program does not carry (a build made without them).
bool installQtTranslations();
