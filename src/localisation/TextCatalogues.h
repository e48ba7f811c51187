#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstddef>

// The compiled-in text catalogues. Each is written as a static list of rows (key and texts, UTF-8
// literals) and turned into a hash map from key to texts on first use.
//
// Tools catalogue: five texts per row, in the order zh_CN, zh_TW, ja_JP, ko_KR, en_US; the zh_CN
// text equals the key. Fallback tables A and B: four texts per row, in the order zh_TW, ja_JP,
// ko_KR, en_US (Simplified Chinese is the key itself).
namespace TextCatalogues {

struct Row
{
    QString key;
    QStringList texts;
};

template<int Slots> struct RawRow
{
    const char *key;
    const char *texts[Slots];
};

// Rows in their written order (used to build the maps and by the catalogue checks).
QList<Row> toolRows();
QList<Row> fallbackRowsA();
QList<Row> fallbackRowsB();
// Texts of a run and the worker's messages: five texts per row like the tools catalogue, in
// tables of their own (RunTextCatalogue.cpp).
QList<Row> runTextRows();
QList<Row> workerMessageRows();

// Lookup maps, each built once on first use (thread-safe static initialisation).
const QHash<QString, QStringList> &toolCatalogue();
const QHash<QString, QStringList> &fallbackTableA();
const QHash<QString, QStringList> &fallbackTableB();
// The run texts and the worker's messages in one map.
const QHash<QString, QStringList> &runTextCatalogue();

// True once either fallback table has been built.
bool fallbackTablesBuilt();

template<int Slots, std::size_t Count> QList<Row> toRows(const RawRow<Slots> (&raw)[Count])
{
    QList<Row> rows;
    rows.reserve(int(Count));
    for (const RawRow<Slots> &r : raw) {
        Row row;
        row.key = QString::fromUtf8(r.key);
        for (const char *text : r.texts)
            row.texts.append(QString::fromUtf8(text)); // a missing text becomes an empty string
        rows.append(row);
    }
    return rows;
}

} // namespace TextCatalogues
