#pragma once

#include "protocol/reportformat.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace Protocol {

// One record read from a worker's standard output. Only the members of the
// record's kind are filled; the others keep their defaults.
struct ReportRecord
{
    ReportKind kind = ReportKind::Log;
    QString message; // LOG, ERROR: fields 2.. joined with two spaces
    int current = 0; // PROGRESS: 0 when not a 32-bit integer
    int total = 1; // PROGRESS: 1 when not a 32-bit integer or less than 1
    QString text; // PROGRESS: fields 4.. joined with two spaces
    DoneSummary summary; // DONE: the summary read with parseDoneSummary()
    QString status; // ITEM: "ok" success, "unchanged" left untouched, anything else failure;
                    // SCAN: "removable", "clean" or "failed"
    QString path; // ITEM: fields 3.., SCAN: fields 7.., joined with TAB, separators as sent
    // SCAN: the figures of the document's scan, 0 when not a 64-bit integer
    qint64 bytesRemovable = 0;
    qint64 ancestors = 0;
    qint64 historyEntries = 0;
    qint64 embedded = 0;
};

// Reads one line without its line feed. Returns false for a line that is
// empty after trimming ASCII white space, has an unknown kind (kinds are
// compared case-sensitively) or has fewer fields than its kind needs
// (LOG 1, ERROR 1, DONE 2, ITEM 3, PROGRESS 4, SCAN 7, counting the kind). Invalid
// UTF-8 is decoded with replacement characters.
bool parseReportLine(const QByteArray &line, ReportRecord *record);

// Cuts a worker's standard output into records. Feed it every chunk as it
// arrives; bytes after the last line feed wait for the next chunk, so a line
// or a UTF-8 character split across chunks is read whole. A final line
// without a line feed is never returned. Call clear() before a new worker
// process starts.
//
//     Protocol::ReportLineReader reader;
//     for (const Protocol::ReportRecord &record : reader.feed(process->readAllStandardOutput()))
//         handle(record);
class ReportLineReader
{
public:
    // Appends chunk and returns the records of all lines it completes, in
    // order. Lines that parseReportLine() rejects are skipped.
    QList<ReportRecord> feed(const QByteArray &chunk);

    // Drops the bytes waiting for a line feed.
    void clear();

    // The bytes after the last line feed.
    QByteArray pendingData() const { return m_buffer; }

private:
    QByteArray m_buffer;
};

} // namespace Protocol
