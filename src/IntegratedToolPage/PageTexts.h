#pragma once

#include <QLocale>
#include <QString>

// Texts the page and its runners both write into the page log and the list.
namespace PageTexts {

// The clock time a log line starts with, "HH:mm:ss".
QString currentTimeText();
// A size in bytes in the page's language (IEC units, two decimals).
QString dataSizeText(qint64 bytes);
// The same in the given locale (sizeLocale()): finding the language reads the settings, which
// a long list must not do once per row.
QString dataSizeText(qint64 bytes, const QLocale &locale);

} // namespace PageTexts
