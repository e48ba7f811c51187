// Texts the page and its runners both write.

#include "PageTexts.h"

#include "Localisation.h"

#include <QLocale>
#include <QTime>

namespace PageTexts {

QString currentTimeText()
{
    return QTime::currentTime().toString(QStringLiteral("HH:mm:ss"));
}

QString dataSizeText(qint64 bytes)
{
    return dataSizeText(bytes, sizeLocale());
}

QString dataSizeText(qint64 bytes, const QLocale &locale)
{
    return locale.formattedDataSize(bytes, 2, QLocale::DataSizeIecFormat);
}

} // namespace PageTexts
