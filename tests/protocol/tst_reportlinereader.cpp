/*
 * Feeds raw byte chunks to a ReportLineReader and compares the records it returns with short texts
 * built by describe. The reader keeps an unfinished line between calls to feed, so records depend
 * on where line feeds fall and not on where chunks are cut. A line that is blank, of unknown kind
 * or short of required fields gives no record, whereas unreadable numbers fall back to defaults.
 * The last test joins the writer from reportformat.h to the reader.
 */
#include "protocol/reportformat.h"
#include "protocol/reportlinereader.h"

#include <QtTest>

using namespace Protocol;

namespace {

// A record as one comparable line of text; only the members of its kind.
QString describe(const ReportRecord &record)
{
    switch (record.kind) {
    case ReportKind::Log:
        return QStringLiteral("LOG|") + record.message;
    case ReportKind::Error:
        return QStringLiteral("ERROR|") + record.message;
    case ReportKind::Progress:
        // The free text is filled in last, so a percent sequence inside it is not taken for a
        // placeholder by a later arg call.
        return QStringLiteral("PROGRESS|%1|%2|%3").arg(record.current).arg(record.total).arg(record.text);
    case ReportKind::Done:
        // The unchanged count is not part of this text, so rows compared through describe do not
        // show it; writerOutputReadsBack compares the whole summary as well.
        return QStringLiteral("DONE|%1,%2,%3,%4,%5")
            .arg(record.summary.exported)
            .arg(record.summary.skipped)
            .arg(record.summary.failed)
            .arg(record.summary.bytesSaved)
            .arg(record.summary.modifications);
    case ReportKind::Item:
        return QStringLiteral("ITEM|%1|%2").arg(record.status, record.path);
    case ReportKind::Scan:
        return QStringLiteral("SCAN|%1|%2|%3|%4|%5|%6")
            .arg(record.status)
            .arg(record.bytesRemovable)
            .arg(record.ancestors)
            .arg(record.historyEntries)
            .arg(record.embedded)
            .arg(record.path);
    }
    return QString();
}

QStringList describeAll(const QList<ReportRecord> &records)
{
    QStringList result;
    for (const ReportRecord &record : records)
        result.append(describe(record));
    return result;
}

} // namespace

class TestReportLineReader : public QObject
{
    Q_OBJECT

private slots:
    void feed_data();
    void feed();
    void finalLineWithoutLineFeedWaits();
    void clearDropsPartialLine();
    void writerOutputReadsBack();
};

void TestReportLineReader::feed_data()
{
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<QStringList>("expected");

    // The typed parameters let the rows use plain braces, which the templated << of a test row
    // could not deduce, and give the values exactly the column types.
    const auto row = [](const char *name, QList<QByteArray> chunks, QStringList expected) {
        QTest::newRow(name) << chunks << expected;
    };

    row("line split across chunks", {"LOG\thel", "lo wor", "ld\n"}, {"LOG|hello world"});
    // The cut falls after two of the three bytes of the first character. Decoding each chunk
    // separately would damage it, so the bytes have to be kept until the character is complete.
    row("UTF-8 character split across chunks", {"LOG\t\xe6\x96", "\x87\xe4\xbb\xb6\n"},
        {QString::fromUtf8("LOG|文件")});
    row("LOG alone gives an empty message", {"LOG\n"}, {"LOG|"});
    row("LOG with only a trailing TAB", {"LOG\t\n"}, {"LOG|"});
    // The empty middle field counts too: a, nothing and b are joined by two separators of two
    // spaces, which makes four.
    row("LOG fields joined with two spaces", {"LOG\ta\t\tb\n"}, {"LOG|a    b"});
    row("ERROR fields joined with two spaces", {"ERROR\tno\tfiles\n"}, {"ERROR|no  files"});
    row("two records in one chunk, in order", {"LOG\ta\nPROGRESS\t1\t2\tb\n"},
        {"LOG|a", "PROGRESS|1|2|b"});
    row("carriage return before line feed", {"LOG\ta\r\nPROGRESS\t3\t4\tstep\r\n"},
        {"LOG|a", "PROGRESS|3|4|step"});
    // White space is trimmed from both ends of a line before its kind is read, so the indented LOG
    // is recognised and the space after x is lost.
    row("blank and white-space lines skipped", {"\n \t\x0b\x0c\r\n  LOG\tx \n"}, {"LOG|x"});
    // The literal is broken after \xff because b is a hexadecimal digit and would otherwise be
    // read as part of the escape.
    row("invalid UTF-8 becomes the replacement character", {"LOG\ta\xff" "b\n"},
        {QStringLiteral("LOG|a\uFFFDb")});

    row("lower-case kind ignored", {"log\tx\n"}, {});
    row("unknown kind ignored", {"STATUS\tx\nLOG\ty\n"}, {"LOG|y"});
    // Trimming covers the line as a whole, not its fields, so this kind keeps its space and
    // matches nothing.
    row("kind with a trailing space ignored", {"LOG \tx\n"}, {});

    // The fallbacks differ: an unreadable total becomes 1, an unreadable current becomes 0, and
    // the record is still delivered.
    row("PROGRESS unparsable total", {"PROGRESS\t7\tabc\tx\n"}, {"PROGRESS|7|1|x"});
    row("PROGRESS unparsable current", {"PROGRESS\tseven\t10\tx\n"}, {"PROGRESS|0|10|x"});
    row("PROGRESS out-of-range numbers", {"PROGRESS\t2147483648\t2147483648\tx\n"},
        {"PROGRESS|0|1|x"});
    row("PROGRESS 32-bit limits", {"PROGRESS\t-2147483648\t2147483647\tx\n"},
        {"PROGRESS|-2147483648|2147483647|x"});
    // A total that parses but is below 1 is raised to 1, while current is not limited to it: 5 of
    // 0 is reported as 5 of 1.
    row("PROGRESS total below one", {"PROGRESS\t5\t0\tx\nPROGRESS\t5\t-3\ty\n"},
        {"PROGRESS|5|1|x", "PROGRESS|5|1|y"});
    row("PROGRESS text joined with two spaces", {"PROGRESS\t1\t2\ta\tb\n"}, {"PROGRESS|1|2|a  b"});
    // The trim removes the last TAB, which leaves only the kind and two numbers, the same as the
    // row with too few fields. In the next row x protects the empty field before it.
    row("PROGRESS empty text vanishes with the trim", {"PROGRESS\t1\t2\t\n"}, {});
    row("PROGRESS empty field before text kept", {"PROGRESS\t1\t2\t\tx\n"}, {"PROGRESS|1|2|  x"});
    row("PROGRESS too few fields", {"PROGRESS\t1\t2\n"}, {});

    row("DONE with an empty object", {"DONE\t{}\n"}, {"DONE|0,0,0,0,0"});
    row("DONE as the worker writes it",
        {"DONE\t{\"exported\":3,\"skipped\":0,\"failed\":1,\"bytesSaved\":-5000000000,\"modifications\":7}\n"},
        {"DONE|3,0,1,-5000000000,7"});
    row("DONE with TABs inside rejoined", {"DONE\t{\"exported\":\t2,\t\"failed\":1}\n"},
        {"DONE|2,0,1,0,0"});
    // Text that cannot be used still yields a DONE record with a zero summary; only a DONE with no
    // text at all is dropped, as two rows below.
    row("DONE not JSON", {"DONE\tnot json\n"}, {"DONE|0,0,0,0,0"});
    row("DONE JSON but not an object", {"DONE\t[1,2]\n"}, {"DONE|0,0,0,0,0"});
    row("DONE alone ignored", {"DONE\n", "DONE\t\n"}, {});

    row("ITEM path rejoined with TAB", {"ITEM\tok\tC:\\docs\ta b.psd\n"},
        {"ITEM|ok|C:\\docs\ta b.psd"});
    row("ITEM failure status", {"ITEM\terror\t/x/y.psd\n"}, {"ITEM|error|/x/y.psd"});
    row("ITEM without path ignored", {"ITEM\tok\n", "ITEM\tok\t\n"}, {});
    row("ITEM nothing to remove", {"ITEM\tunchanged\t/x/y.psd\n"}, {"ITEM|unchanged|/x/y.psd"});

    // The status and four figures take fixed places and everything after them is the path, so a
    // TAB in the path survives. 6000000000 needs more than 32 bits.
    row("SCAN as the worker writes it, path rejoined with TAB",
        {"SCAN\tremovable\t6000000000\t50000\t12\t3\tC:/docs\ta b.psb\n"},
        {"SCAN|removable|6000000000|50000|12|3|C:/docs\ta b.psb"});
    // The empty fourth figure still holds its place; if it were skipped, the path would move into
    // the figures.
    row("SCAN unparsable figures read as 0", {"SCAN\tfailed\tx\t1.5\t\t-\t/y.psd\n"},
        {"SCAN|failed|0|0|0|0|/y.psd"});
    row("SCAN without path ignored", {"SCAN\tclean\t0\t0\t0\t0\n", "SCAN\tclean\t0\t0\t0\t0\t\n"}, {});
}

void TestReportLineReader::feed()
{
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(QStringList, expected);

    ReportLineReader reader;
    QList<ReportRecord> records;
    for (const QByteArray &chunk : chunks)
        records += reader.feed(chunk);
    QCOMPARE(describeAll(records), expected);
    // The chunks of every row end with a line feed, so ignored lines must be consumed too and not
    // stay in the buffer.
    QVERIFY(reader.pendingData().isEmpty());
}

void TestReportLineReader::finalLineWithoutLineFeedWaits()
{
    ReportLineReader reader;
    QCOMPARE(describeAll(reader.feed("LOG\ta\nLOG\tb")), QStringList{"LOG|a"});
    // The end-of-process drain feeds once more with nothing new: the
    // unterminated line stays unhandled.
    QVERIFY(reader.feed(QByteArray()).isEmpty());
    QCOMPARE(reader.pendingData(), QByteArray("LOG\tb"));
    // The held bytes are continued, not restarted: LOG, TAB, b and the new c form one record.
    QCOMPARE(describeAll(reader.feed("c\n")), QStringList{"LOG|bc"});
}

void TestReportLineReader::clearDropsPartialLine()
{
    ReportLineReader reader;
    QVERIFY(reader.feed("DONE\t{\"exported\":").isEmpty());
    // Without this call the next line would be appended to the open DONE text, and the LOG record
    // would be swallowed by it.
    reader.clear();
    QVERIFY(reader.pendingData().isEmpty());
    QCOMPARE(describeAll(reader.feed("LOG\tnext process\n")), QStringList{"LOG|next process"});
}

void TestReportLineReader::writerOutputReadsBack()
{
    DoneSummary summary;
    summary.exported = 2;
    summary.failed = 1;
    summary.bytesSaved = std::numeric_limits<qint64>::min();
    summary.modifications = 9;

    QByteArray stream;
    // The CR LF inside the field becomes two spaces when written, so the text read back differs
    // from the text passed in.
    stream += formatRecord(ReportKind::Progress, {"5", "200", QString::fromUtf8("读取：a\r\nb.psd")});
    stream += formatRecord(ReportKind::Log, {QString::fromUtf8("处理失败：x.psd（io: line\nbreak）")});
    stream += formatRecord(ReportKind::Done, {doneSummaryJson(summary)});

    // Fed one byte at a time, so every line and character is split somewhere.
    ReportLineReader reader;
    QList<ReportRecord> records;
    for (char byte : stream)
        records += reader.feed(QByteArray(1, byte));

    QCOMPARE(describeAll(records),
             (QStringList{QString::fromUtf8("PROGRESS|5|200|读取：a  b.psd"),
                          QString::fromUtf8("LOG|处理失败：x.psd（io: line break）"),
                          "DONE|2,0,1,-9223372036854775808,9"}));
    // This compares the members directly, including unchanged, and shows that the lowest 64-bit
    // value survives JSON in both directions.
    QCOMPARE(records.last().summary, summary);
}

QTEST_APPLESS_MAIN(TestReportLineReader)
#include "tst_reportlinereader.moc"
