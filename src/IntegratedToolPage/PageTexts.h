#pragma once

#include <QString>

// Texts the page and its runners both write into the page log and the list.
namespace PageTexts {

// The clock time a log line starts with, "HH:mm:ss".
QString currentTimeText();
// A size in bytes in the page's language (IEC units, two decimals).
QString dataSizeText(qint64 bytes);

} // namespace PageTexts
