// The page's reader of worker output on arbitrary streams, cut into chunks at points the fuzzer
// chooses. However the stream is cut, the reader must hand out the same records as when it gets
// the stream in one piece, and those must be the records of its complete lines read one by one.
// The same input also goes through the DONE summary reader, whose result must survive a trip
// through the summary writer.
#include "protocol/reportformat.h"
#include "protocol/reportlinereader.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <QByteArray>
#include <QList>
#include <QString>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "fuzz_report_lines: %s\n", what);
    std::abort();
}

bool sameRecord(const Protocol::ReportRecord& a, const Protocol::ReportRecord& b) {
    return a.kind == b.kind && a.message == b.message && a.current == b.current &&
           a.total == b.total && a.text == b.text && a.summary == b.summary &&
           a.status == b.status && a.path == b.path;
}

bool sameRecords(const QList<Protocol::ReportRecord>& a, const QList<Protocol::ReportRecord>& b) {
    if (a.size() != b.size()) return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (!sameRecord(a.at(i), b.at(i))) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The cut points come from the end of the input, the stream is the rest.
    FuzzedDataProvider provider(data, size);
    const int cutCount = provider.ConsumeIntegralInRange<int>(0, 16);
    std::vector<std::uint16_t> cuts;
    for (int i = 0; i < cutCount; ++i) cuts.push_back(provider.ConsumeIntegral<std::uint16_t>());
    const std::vector<char> streamBytes = provider.ConsumeRemainingBytes<char>();
    const QByteArray stream(streamBytes.data(), qsizetype(streamBytes.size()));

    std::vector<qsizetype> offsets;
    for (std::uint16_t cut : cuts) offsets.push_back(qsizetype(cut) % (stream.size() + 1));
    offsets.push_back(stream.size());
    std::sort(offsets.begin(), offsets.end());

    // In chunks.
    Protocol::ReportLineReader chunked;
    QList<Protocol::ReportRecord> chunkedRecords;
    qsizetype position = 0;
    for (qsizetype offset : offsets) {
        chunkedRecords += chunked.feed(stream.mid(position, offset - position));
        position = offset;
    }

    // In one piece.
    Protocol::ReportLineReader whole;
    const QList<Protocol::ReportRecord> wholeRecords = whole.feed(stream);

    // Line by line.
    QList<Protocol::ReportRecord> lineRecords;
    const qsizetype lastLineFeed = stream.lastIndexOf('\n');
    if (lastLineFeed >= 0) {
        for (const QByteArray& line : stream.left(lastLineFeed).split('\n')) {
            Protocol::ReportRecord record;
            if (Protocol::parseReportLine(line, &record)) lineRecords.append(record);
        }
    }

    if (!sameRecords(chunkedRecords, wholeRecords)) fail("records depend on how the stream was cut");
    if (!sameRecords(wholeRecords, lineRecords)) fail("records differ from the stream's lines");
    const QByteArray rest = stream.mid(lastLineFeed + 1);
    if (chunked.pendingData() != rest || whole.pendingData() != rest)
        fail("the bytes after the last line feed are not the ones waiting");
    for (const Protocol::ReportRecord& record : wholeRecords) {
        if (record.kind == Protocol::ReportKind::Progress && record.total < 1)
            fail("a progress total below 1");
    }
    chunked.clear();
    if (!chunked.pendingData().isEmpty()) fail("clear() kept waiting bytes");

    const Protocol::DoneSummary summary = Protocol::parseDoneSummary(QString::fromUtf8(stream));
    if (Protocol::parseDoneSummary(Protocol::doneSummaryJson(summary)) != summary)
        fail("a DONE summary changed on the way through the writer");
    return 0;
}
