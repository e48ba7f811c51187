#include "protocol/reportlinereader.h"

#include <QStringList>

namespace Protocol {

namespace {

// Fields first.. joined with separator; empty when there are none.
QString joinedFrom(const QStringList &fields, qsizetype first, const QString &separator)
{
    return fields.mid(first).join(separator);
}

} // namespace

bool parseReportLine(const QByteArray &line, ReportRecord *record)
{
    // QByteArray::trimmed() removes exactly the ASCII white space the
    // protocol allows around a line: space, TAB, CR, LF, VT and FF.
    const QByteArray trimmed = line.trimmed();
    if (trimmed.isEmpty())
        return false;

    const QStringList fields = QString::fromUtf8(trimmed).split(QLatin1Char('\t'));
    const QString &kind = fields.first();
    const QString twoSpaces = QStringLiteral("  ");
    const QString tab = QStringLiteral("\t");

    const auto is = [&kind](ReportKind k) { return kind == QLatin1String(reportKindWireName(k)); };

    ReportRecord result;
    if (is(ReportKind::Log) || is(ReportKind::Error)) {
        result.kind = is(ReportKind::Log) ? ReportKind::Log : ReportKind::Error;
        result.message = joinedFrom(fields, 1, twoSpaces);
    } else if (is(ReportKind::Progress)) {
        if (fields.size() < 4)
            return false;
        result.kind = ReportKind::Progress;
        bool ok = false;
        const int current = fields.at(1).toInt(&ok, 10);
        result.current = ok ? current : 0;
        const int total = fields.at(2).toInt(&ok, 10);
        result.total = ok && total >= 1 ? total : 1;
        result.text = joinedFrom(fields, 3, twoSpaces);
    } else if (is(ReportKind::Done)) {
        if (fields.size() < 2)
            return false;
        result.kind = ReportKind::Done;
        result.summary = parseDoneSummary(joinedFrom(fields, 1, tab));
    } else if (is(ReportKind::Item)) {
        if (fields.size() < 3)
            return false;
        result.kind = ReportKind::Item;
        result.status = fields.at(1);
        result.path = joinedFrom(fields, 2, tab);
    } else if (is(ReportKind::Scan)) {
        if (fields.size() < 7)
            return false;
        result.kind = ReportKind::Scan;
        result.status = fields.at(1);
        const auto number = [&fields](int index) {
            bool ok = false;
            const qint64 value = fields.at(index).toLongLong(&ok, 10);
            return ok ? value : 0;
        };
        result.bytesRemovable = number(2);
        result.ancestors = number(3);
        result.historyEntries = number(4);
        result.embedded = number(5);
        result.path = joinedFrom(fields, 6, tab);
    } else {
        return false;
    }

    *record = result;
    return true;
}

QList<ReportRecord> ReportLineReader::feed(const QByteArray &chunk)
{
    // Everything already in the buffer is the start of a line without its line feed, so only the
    // new bytes need searching: a long line arriving in many chunks is scanned once.
    const qsizetype searchFrom = m_buffer.size();
    m_buffer.append(chunk);

    QList<ReportRecord> records;
    qsizetype start = 0;
    for (qsizetype end = m_buffer.indexOf('\n', searchFrom); end >= 0;
         end = m_buffer.indexOf('\n', start)) {
        ReportRecord record;
        if (parseReportLine(m_buffer.mid(start, end - start), &record))
            records.append(record);
        start = end + 1;
    }
    m_buffer.remove(0, start);
    return records;
}

void ReportLineReader::clear()
{
    m_buffer.clear();
}

} // namespace Protocol
