/*
 * Checks both directions of the report text: formatRecord turns a kind and its fields into one
 * TAB-separated UTF-8 line, and doneSummaryJson and parseDoneSummary convert a DoneSummary to JSON
 * and back. Qt Test runs a test slot once for each row that its matching _data slot adds, and
 * QFETCH picks the values up by column name. The rows for doneSummaryJson also serve as parser
 * input, while parseDoneSummary has further rows for foreign or damaged text.
 */
#include "protocol/reportformat.h"

#include <QStringDecoder>
#include <QtTest>

#include <limits>

using namespace Protocol;

class TestReportFormat : public QObject
{
    Q_OBJECT

private slots:
    void formatRecord_data();
    void formatRecord();
    void unencodableCharacterReplaced();
    void doneSummaryJson_data();
    void doneSummaryJson();
    void parseDoneSummary_data();
    void parseDoneSummary();
};

void TestReportFormat::formatRecord_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QStringList>("fields");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("kind alone") << "LOG" << QStringList() << QByteArray("LOG\n");
    QTest::newRow("fields joined by TAB") << "PROGRESS" << QStringList{"5", "200", "step"}
                                          << QByteArray("PROGRESS\t5\t200\tstep\n");
    // A TAB goes in front of each field, so two empty fields leave two TABs and can still be
    // counted from the line.
    QTest::newRow("empty fields kept") << "ITEM" << QStringList{"", ""} << QByteArray("ITEM\t\t\n");
    // The replacement is one for one: CR LF after a gives two spaces. A line feed left inside a
    // field would end the record early.
    QTest::newRow("each CR and LF becomes one space")
        << "LOG" << QStringList{"a\r\nb\nc\rd", "\n"} << QByteArray("LOG\ta  b c d\t \n");
    // A reader that splits this line gets C:/a and b.psd apart and has to join them again with a
    // TAB.
    QTest::newRow("TAB inside a field unescaped")
        << "ITEM" << QStringList{"ok", "C:/a\tb.psd"} << QByteArray("ITEM\tok\tC:/a\tb.psd\n");
    QTest::newRow("non-ASCII as UTF-8")
        << "ERROR" << QStringList{QString::fromUtf8("没有可处理的 PSD/PSB 文件")}
        << QByteArray("ERROR\t\xe6\xb2\xa1\xe6\x9c\x89\xe5\x8f\xaf\xe5\xa4\x84\xe7\x90\x86\xe7\x9a\x84 PSD/PSB "
                      "\xe6\x96\x87\xe4\xbb\xb6\n");
}

void TestReportFormat::formatRecord()
{
    QFETCH(QString, kind);
    QFETCH(QStringList, fields);
    QFETCH(QByteArray, expected);
    QCOMPARE(Protocol::formatRecord(kind, fields), expected);
}

void TestReportFormat::unencodableCharacterReplaced()
{
    // A file name with a lone surrogate cannot be encoded; the line is still
    // written, as valid UTF-8, with the rest of the text intact.
    QString name = QStringLiteral("a");
    name += QChar(0xD800);
    name += QStringLiteral("b.psd");
    const QByteArray line = Protocol::formatRecord(ReportKind::Log, {name});

    QVERIFY(line.startsWith("LOG\ta"));
    QVERIFY(line.endsWith("b.psd\n"));
    QStringDecoder decoder(QStringDecoder::Utf8);
    // Decoding happens lazily, on conversion to QString, so the explicit type matters: with auto,
    // hasError() would be asked before a byte was decoded.
    const QString decoded = decoder(line);
    QVERIFY(!decoder.hasError());
    QVERIFY(!decoded.contains(QChar(0xD800)));
}

void TestReportFormat::doneSummaryJson_data()
{
    QTest::addColumn<DoneSummary>("summary");
    QTest::addColumn<QString>("expected");

    QTest::newRow("zero") << DoneSummary()
                          << "{\"exported\":0,\"skipped\":0,\"failed\":0,\"bytesSaved\":0,\"modifications\":0,"
                             "\"unchanged\":0}";
    DoneSummary negative;
    negative.exported = 3;
    negative.failed = 1;
    negative.bytesSaved = -5000000000;
    negative.modifications = 7;
    QTest::newRow("negative 64-bit bytes saved")
        << negative << "{\"exported\":3,\"skipped\":0,\"failed\":1,\"bytesSaved\":-5000000000,\"modifications\":7,"
                       "\"unchanged\":0}";
    DoneSummary large;
    large.exported = 20;
    // 9223372036854775807 has no exact double, so a detour through floating point would change it.
    large.bytesSaved = std::numeric_limits<qint64>::max();
    QTest::newRow("largest bytes saved")
        << large << "{\"exported\":20,\"skipped\":0,\"failed\":0,\"bytesSaved\":9223372036854775807,\"modifications\":0,"
                    "\"unchanged\":0}";
    DoneSummary untouched;
    untouched.exported = 2;
    untouched.unchanged = 18;
    QTest::newRow("documents left untouched")
        << untouched << "{\"exported\":2,\"skipped\":0,\"failed\":0,\"bytesSaved\":0,\"modifications\":0,"
                        "\"unchanged\":18}";
}

void TestReportFormat::doneSummaryJson()
{
    QFETCH(DoneSummary, summary);
    QFETCH(QString, expected);
    QCOMPARE(Protocol::doneSummaryJson(summary), expected);
    // The same row is read back, so a key that only one of the two functions knows makes the
    // comparison fail when its value is not 0.
    QCOMPARE(Protocol::parseDoneSummary(expected), summary);
}

void TestReportFormat::parseDoneSummary_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<DoneSummary>("expected");

    QTest::newRow("empty object") << "{}" << DoneSummary();
    QTest::newRow("not JSON") << "done" << DoneSummary();
    QTest::newRow("empty text") << "" << DoneSummary();
    QTest::newRow("array") << "[1,2,3]" << DoneSummary();

    DoneSummary three;
    three.exported = 3;
    // One bad value costs only its own member: exported stays 3, the string "4" is not converted
    // and true does not count as 1.
    QTest::newRow("non-numeric and unusable values read as 0")
        << "{\"exported\":3,\"skipped\":\"4\",\"failed\":true,\"bytesSaved\":null,\"modifications\":[1]}" << three;
    QTest::newRow("fraction reads as 0") << "{\"exported\":3,\"failed\":1.5}" << three;
    // 2147483648 is one above the largest 32-bit int; it is neither clamped to 2147483647 nor
    // wrapped to a negative number.
    QTest::newRow("out of 32-bit range reads as 0") << "{\"exported\":3,\"failed\":2147483648}" << three;

    DoneSummary other;
    other.exported = 1;
    other.skipped = 2;
    other.failed = 3;
    other.bytesSaved = -4;
    // The missing modifications and unchanged keep their default of 0.
    QTest::newRow("other tool, any key order, unknown keys")
        << "{\"failed\":3,\"note\":\"x\",\"skipped\":2,\"exported\":1,\"bytesSaved\":-4}" << other;
}

void TestReportFormat::parseDoneSummary()
{
    QFETCH(QString, json);
    QFETCH(DoneSummary, expected);
    QCOMPARE(Protocol::parseDoneSummary(json), expected);
}

QTEST_APPLESS_MAIN(TestReportFormat)
#include "tst_reportformat.moc"
