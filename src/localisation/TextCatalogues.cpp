/*
 * Turns the row lists into hash maps, each built on the first call that needs it and then handed
 * out by reference for the rest of the run.
 */
#include "TextCatalogues.h"

#include <atomic>

namespace TextCatalogues {
namespace {

// Atomic because the two fallback tables have separate initialisation guards, so two threads may
// set it at the same time.
std::atomic_bool fallbackBuilt {false};

// When a key occurs twice, the later row replaces the earlier one.
QHash<QString, QStringList> toHash(const QList<Row> &rows)
{
    QHash<QString, QStringList> hash;
    hash.reserve(rows.size());
    for (const Row &row : rows)
        hash.insert(row.key, row.texts);
    return hash;
}

QHash<QString, QStringList> buildFallback(const QList<Row> &rows)
{
    fallbackBuilt = true;
    return toHash(rows);
}

} // namespace

const QHash<QString, QStringList> &toolCatalogue()
{
    static const QHash<QString, QStringList> table = toHash(toolRows());
    return table;
}

const QHash<QString, QStringList> &fallbackTableA()
{
    static const QHash<QString, QStringList> table = buildFallback(fallbackRowsA());
    return table;
}

const QHash<QString, QStringList> &fallbackTableB()
{
    static const QHash<QString, QStringList> table = buildFallback(fallbackRowsB());
    return table;
}

const QHash<QString, QStringList> &runTextCatalogue()
{
    // Worker messages come last, so they win over a run text with the same key.
    static const QHash<QString, QStringList> table = toHash(runTextRows() + workerMessageRows());
    return table;
}

bool fallbackTablesBuilt()
{
    return fallbackBuilt;
}

} // namespace TextCatalogues
