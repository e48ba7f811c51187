// The worker's report lines on their way out in the window's job: which lines are held and
// written together, and which go out at once.
#include "psd_builder.h"

#include "tamsley/held_lines.h"
#include "tamsley/job_loop.h"
#include "tamsley/report_writer.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <chrono>
#include <string>
#include <vector>

namespace {

std::string makeDocument(const QString& path, std::uint64_t imageBytes = 0) {
    fixtures::doc_spec desc;
    fixtures::xmp_spec xmp;
    xmp.ancestors = 30;
    desc.xmp = fixtures::xmp_packet(xmp);
    fixtures::layer_spec layer;
    layer.name = "Layer 1";
    desc.layers = {layer};
    desc.image_data_bytes = imageBytes;
    fixtures::write_document(desc, path.toStdString());
    return path.toStdString();
}

// The lines of one write.
QStringList linesOf(const std::string& write) {
    QStringList lines = QString::fromStdString(write).split('\n');
    lines.removeLast();  // after the last line feed
    return lines;
}

// Every write of the report lines during a call, in order.
std::vector<std::string> writesDuring(const std::function<void()>& work) {
    std::vector<std::string> writes;
    tamsley::report_lines().set_writer([&writes](const char* data, std::size_t size) { writes.emplace_back(data, size); });
    work();
    tamsley::report_lines().flush();
    tamsley::report_lines().set_writer({});
    return writes;
}

}  // namespace

class TestReportLines : public QObject {
    Q_OBJECT

private slots:
    void heldLines_data();
    void heldLines();
    void smallDocumentsOneWriteEach();
    void largeDocumentsLinesAtOnce();
    void scanJobOneWritePerDocument();
};

void TestReportLines::heldLines_data() {
    QTest::addColumn<QString>("script");  // "h X": put line X that may be held, "n X": one that may
                                          // not, "t MS": the clock moves on, "f": flush
    QTest::addColumn<QStringList>("writes");  // the lines of each write, joined by "+"

    QTest::newRow("at once") << "n a|n b" << QStringList{"a", "b"};
    QTest::newRow("held until a line that may not be") << "h a|h b|n c|n d" << QStringList{"a+b+c", "d"};
    QTest::newRow("held until flushed") << "h a|h b|f|f" << QStringList{"a+b"};
    QTest::newRow("held for less than the longest hold") << "h a|t 49|h b|f" << QStringList{"a+b"};
    QTest::newRow("held the longest hold: out with the next line")
        << "h a|t 50|h b|t 10|h c|f" << QStringList{"a+b", "c"};
    QTest::newRow("the time counts from the oldest held line")
        << "h a|t 30|h b|t 30|h c|t 1|h d|f" << QStringList{"a+b+c", "d"};
    QTest::newRow("nothing held, nothing written") << "f" << QStringList{};
}

void TestReportLines::heldLines() {
    QFETCH(QString, script);
    QFETCH(QStringList, writes);
    auto now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
    QStringList written;
    tamsley::held_lines lines(
        [&written](const char* data, std::size_t size) {
            written << linesOf(std::string(data, size)).join('+');
        },
        [&now] { return now; });
    for (const QString& step : script.split('|')) {
        const QStringList parts = step.split(' ');
        if (parts[0] == "h" || parts[0] == "n")
            lines.put(parts[1].toStdString() + '\n', parts[0] == "h");
        else if (parts[0] == "t")
            now += std::chrono::milliseconds(parts[1].toInt());
        else
            lines.flush();
    }
    QCOMPARE(written, writes);
}

void TestReportLines::smallDocumentsOneWriteEach() {
    QTemporaryDir dir;
    std::vector<std::string> files;
    for (int i = 0; i < 5; ++i) files.push_back(makeDocument(dir.filePath(QString("d%1.psd").arg(i))));
    const std::vector<std::string> writes =
        writesDuring([&] { QCOMPARE(tamsley::run_job(files, files, false), 0); });

    // The first document is at work while it reports: every step line goes out before its step,
    // as the last line of its write.
    std::size_t at = 0;
    for (; at < writes.size(); ++at) {
        const QStringList lines = linesOf(writes[at]);
        for (int i = 0; i < lines.size(); ++i)
            if (lines[i].startsWith("PROGRESS")) QVERIFY2(i == lines.size() - 1, writes[at].c_str());
        if (lines.last().startsWith("ITEM")) break;
    }
    QVERIFY(at < writes.size());
    // The others report after the work, in a burst: one write each, ending with the document's ITEM.
    QCOMPARE(writes.size() - at - 1, std::size_t(4 + 1));
    for (std::size_t w = at + 1; w + 1 < writes.size(); ++w) {
        const QStringList lines = linesOf(writes[w]);
        QVERIFY2(lines.size() > 1, writes[w].c_str());
        QVERIFY(lines.first().startsWith("PROGRESS"));
        QCOMPARE(lines.filter(QRegularExpression("^ITEM\t")).size(), 1);
        QVERIFY(lines.last().startsWith("ITEM\tok\t"));
    }
    QVERIFY(QString::fromStdString(writes.back()).startsWith("DONE\t"));
}

void TestReportLines::largeDocumentsLinesAtOnce() {
    // Listed twice, the large document is tried again on its own, after the replacement of the
    // documents before it: its steps' lines come as it works, each must go out before its step.
    QTemporaryDir dir;
    const std::string small = makeDocument(dir.filePath("small.psd"));
    const std::string large = makeDocument(dir.filePath("large.psd"), tamsley::largest_held_document);
    const std::vector<std::string> files{small, large, large};
    const std::vector<std::string> writes =
        writesDuring([&] { QCOMPARE(tamsley::run_job(files, files, false), 0); });
    int largeSteps = 0;
    for (const std::string& write : writes) {
        const QStringList lines = linesOf(write);
        for (int i = 0; i < lines.size(); ++i) {
            if (!lines[i].startsWith("PROGRESS") || !lines[i].endsWith("large.psd")) continue;
            ++largeSteps;
            QVERIFY2(i == lines.size() - 1, write.c_str());
        }
    }
    QVERIFY(largeSteps >= 6);
}

void TestReportLines::scanJobOneWritePerDocument() {
    QTemporaryDir dir;
    std::vector<std::string> files;
    for (int i = 0; i < 3; ++i) files.push_back(makeDocument(dir.filePath(QString("d%1.psd").arg(i))));
    files.push_back(dir.filePath("missing.psd").toStdString());
    const std::vector<std::string> writes =
        writesDuring([&] { tamsley::run_scan_job(files, files, false); });
    QCOMPARE(writes.size(), files.size() + 1);
    for (std::size_t w = 0; w < files.size(); ++w) {
        const QStringList lines = linesOf(writes[w]);
        QCOMPARE(lines.filter(QRegularExpression("^SCAN\t")).size(), 1);
        QVERIFY(lines.last().endsWith(QString::fromStdString(files[w])));
    }
}

QTEST_APPLESS_MAIN(TestReportLines)
#include "tst_report_lines.moc"
