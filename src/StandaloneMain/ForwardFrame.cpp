/*
 * Converts path lists to line-feed-joined UTF-8 text and back, and puts a length in front of that
 * text for the socket.
 */
#include "ForwardFrame.h"

#include <QString>
#include <QtEndian>

namespace ForwardFrame {

QByteArray encodeText(const QStringList &paths)
{
    return paths.join(QLatin1Char('\n')).toUtf8();
}

QStringList decodeText(const QByteArray &text)
{
    return QString::fromUtf8(text).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QByteArray frame(const QByteArray &text)
{
    // Left uninitialised because the next line fills all four bytes: a 5-byte text gives 00 00 00
    // 05, then the text.
    QByteArray result(headerSize, Qt::Uninitialized);
    qToBigEndian<qint32>(static_cast<qint32>(text.size()), result.data());
    result.append(text);
    return result;
}

} // namespace ForwardFrame
