#pragma once

#include <QByteArray>
#include <QStringList>

// The text that carries paths between processes, in a socket frame or an inbox file: the
// paths joined with line feeds, UTF-8, no byte-order mark, no line feed after the last one.
// A socket frame puts the text's length in front of it as a signed 32-bit big-endian integer.
namespace ForwardFrame {

// Largest text length a receiver accepts (16 MiB); a negative length counts as too large.
constexpr qint32 maximumTextSize = 16 * 1024 * 1024;

// Size of the length field in front of the text.
constexpr int headerSize = 4;

QByteArray encodeText(const QStringList &paths);

// The text split at line feeds, empty parts dropped.
QStringList decodeText(const QByteArray &text);

// The 4-byte big-endian length of `text` followed by `text`.
QByteArray frame(const QByteArray &text);

} // namespace ForwardFrame
