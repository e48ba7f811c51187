#pragma once

#include "IntegratedTools.h"

#include <QString>

// What the help dialog shows: a header with the tool's title and summary sentence, followed by
// the illustrated help document of the interface language, an HTML resource of the program.
namespace HelpContent {

// The tool's one-sentence summary. Deliberately not looked up: it reads the same in every
// language. Empty for a value the catalogue does not know.
QString toolSummary(IntegratedTools::Tool tool);

// Language of the help document for a stored language value: "zh_TW", "ja_JP", "ko_KR" and
// "en_US" (exact spelling) are used as they are, anything else gives "zh_CN".
QString documentLanguage(const QString &storedLanguage);

// ":/docs/help-rich-<language>.html".
QString documentResource(const QString &language);

// The help document of `language`, decoded as UTF-8; empty when the resource is missing or
// cannot be read.
QString documentText(const QString &language);

// "<h1>title</h1><p>summary</p><hr/>" with both values HTML-escaped and filled in one pass, so
// that neither markup nor a "%2" inside the title is taken for anything but text.
QString headerHtml(const QString &title, const QString &summary);

} // namespace HelpContent
