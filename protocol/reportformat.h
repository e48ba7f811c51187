#pragma once

#include "protocol/workercontract.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace Protocol {

// The kind's name on the wire: "LOG", "PROGRESS", "ERROR", "DONE", "ITEM", "SCAN".
QString reportKindName(ReportKind kind);

// One report line: the kind and the fields joined by TAB, terminated by a
// line feed, in UTF-8 (characters that cannot be encoded, such as lone
// surrogates, are replaced). Every carriage return and line feed inside a
// field becomes one space; TABs inside a field are written as they are.
QByteArray formatRecord(const QString &kind, const QStringList &fields);
QByteArray formatRecord(ReportKind kind, const QStringList &fields);

// The totals a worker reports in its DONE record.
struct DoneSummary
{
    int exported = 0;
    int skipped = 0;
    int failed = 0;
    qint64 bytesSaved = 0; // may be negative
    int modifications = 0;
    int unchanged = 0; // slimming: documents with nothing to remove, left untouched

    friend bool operator==(const DoneSummary &a, const DoneSummary &b)
    {
        return a.exported == b.exported && a.skipped == b.skipped && a.failed == b.failed
            && a.bytesSaved == b.bytesSaved && a.modifications == b.modifications
            && a.unchanged == b.unchanged;
    }
    friend bool operator!=(const DoneSummary &a, const DoneSummary &b) { return !(a == b); }
};

// The DONE summary as compact JSON with the keys in the order exported,
// skipped, failed, bytesSaved, modifications, unchanged.
QString doneSummaryJson(const DoneSummary &summary);

// Reads a DONE summary. Text that is not a JSON object reads as an empty
// object. A key that is missing, not a number, not integral or out of range
// of its field reads as 0.
DoneSummary parseDoneSummary(const QString &json);

} // namespace Protocol
