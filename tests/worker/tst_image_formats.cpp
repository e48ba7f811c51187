// PNG and JPEG files slimmed on disk: the real Photoshop files of the shared format samples (when
// present) and small files built here, read back with parsers of the test's own: only the XMP
// changes, the scan's figure is the run's saving, a second run leaves the file alone, and a file
// that cannot be read exactly fails and stays as it was.
#include "image_fixtures.h"
#include "image_runs.h"
#include "worker_test_files.h"

#include "base/failure.h"
#include "slim/file_layer.h"
#include "slim/process_file.h"
#include "slim/scan_file.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <exception>
#include <optional>

namespace {

using namespace image_fixtures;
using worker_test::entries;
using worker_test::readAll;
using namespace image_runs;

#ifndef FOLIVRA_FORMATS_DIR
#define FOLIVRA_FORMATS_DIR ""
#endif

std::uint32_t readBe32(const QByteArray& b, int at) {
    return std::uint32_t(std::uint8_t(b[at])) << 24 | std::uint32_t(std::uint8_t(b[at + 1])) << 16 |
           std::uint32_t(std::uint8_t(b[at + 2])) << 8 | std::uint32_t(std::uint8_t(b[at + 3]));
}

// What a file holds outside its XMP, and its XMP, read by the test's own parsers.
struct parsed {
    QList<QByteArray> others;  // chunks, or segments and the rest of the file from the first scan on
    QByteArray packet;         // the main XMP packet
    QByteArray extended;       // the extended packet, put together in offset order
    QString extendedName;      // the one name every extended segment carries (empty: none or mixed)
    QList<int> portionSizes;
    bool extendedConsistent = true;  // every segment agrees on the full length and the portions line up
};

parsed parsePng(const QByteArray& b) {
    parsed out;
    out.others << b.left(8);
    int at = 8;
    while (at + 12 <= b.size()) {
        const int length = int(readBe32(b, at));
        const QByteArray chunk = b.mid(at, length + 12);
        if (chunk.mid(4, 4) == "iTXt" && chunk.mid(8, 18) == QByteArray("XML:com.adobe.xmp\0", 18)) {
            out.packet = chunk.mid(8 + 22, length - 22);  // keyword, flags, empty language and translation
            // A compressed packet as its text (Qt's inflater wants a size first: 0 lets it grow).
            if (chunk.at(8 + 18) == '\1') out.packet = qUncompress(QByteArray(4, '\0') + out.packet);
        } else
            out.others << chunk;
        at += length + 12;
    }
    out.others << b.mid(at);
    return out;
}

parsed parseJpeg(const QByteArray& b) {
    parsed out;
    out.others << b.left(2);
    int at = 2;
    QMap<std::uint32_t, QByteArray> portions;
    std::uint32_t full = 0;
    bool first = true;
    while (at + 4 <= b.size() && std::uint8_t(b[at]) == 0xff && std::uint8_t(b[at + 1]) != 0xda) {
        const int length = (std::uint8_t(b[at + 2]) << 8) | std::uint8_t(b[at + 3]);
        const QByteArray segment = b.mid(at, length + 2);
        const QByteArray payload = segment.mid(4);
        if (std::uint8_t(b[at + 1]) == 0xe1 && payload.startsWith(QByteArray("http://ns.adobe.com/xap/1.0/\0", 29))) {
            out.packet = payload.mid(29);
        } else if (std::uint8_t(b[at + 1]) == 0xe1 &&
                   payload.startsWith(QByteArray("http://ns.adobe.com/xmp/extension/\0", 35))) {
            const QString name = QString::fromLatin1(payload.mid(35, 32));
            if (first) out.extendedName = name;
            else if (name != out.extendedName) out.extendedName.clear();
            if (!first && readBe32(payload, 67) != full) out.extendedConsistent = false;
            full = readBe32(payload, 67);
            portions.insert(readBe32(payload, 71), payload.mid(75));
            out.portionSizes << payload.size() - 75;
            first = false;
        } else {
            out.others << segment;
        }
        at += length + 2;
    }
    out.others << b.mid(at);  // from the first scan on: entropy-coded data, EOI and what follows
    for (auto it = portions.begin(); it != portions.end(); ++it) {
        if (it.key() != std::uint32_t(out.extended.size())) out.extendedConsistent = false;
        out.extended += it.value();
    }
    if (!first && std::uint32_t(out.extended.size()) != full) out.extendedConsistent = false;
    return out;
}

parsed parseImage(const QByteArray& b) { return b.startsWith("\x89PNG") ? parsePng(b) : parseJpeg(b); }

bool holdsRemovedProperties(const QByteArray& bytes) {
    return bytes.contains("DocumentAncestors") || bytes.contains(":History>") || bytes.contains(":History ");
}

// The name Extended XMP is given in a main packet.
QString namedExtended(const QByteArray& packet) {
    const QByteArray key = "xmpNote:HasExtendedXMP=\"";
    const int at = packet.indexOf(key);
    return at < 0 ? QString() : QString::fromLatin1(packet.mid(at + key.size(), 32));
}

// A slimmed file against its original: only the XMP changed, and none of the two properties is
// left in it; the second run and a scan of the result find nothing to remove.
void checkSlimmed(const QString& path, const QByteArray& before, const slim::scan_result& scan,
                  const slim::process_result& result) {
    const QByteArray after = readAll(path);
    QVERIFY(!result.nothing_to_remove);
    QCOMPARE(result.bytes_saved, scan.bytes_removable);
    QCOMPARE(qint64(before.size() - after.size()), qint64(scan.bytes_removable));
    QVERIFY(scan.bytes_removable > 0);
    QVERIFY(!holdsRemovedProperties(after));
    const parsed a = parseImage(before);
    const parsed b = parseImage(after);
    QCOMPARE(b.others.size(), a.others.size());
    for (int i = 0; i < a.others.size(); ++i) QVERIFY2(a.others[i] == b.others[i], qPrintable(QString::number(i)));
    QVERIFY(!b.packet.isEmpty());
    QVERIFY(!holdsRemovedProperties(b.packet));
    // Still XMP: a second scan leaves a packet it cannot read alone, so it alone would not tell.
    QVERIFY2(readsAsXmp(b.packet), b.packet.left(300).constData());
    if (!b.extended.isEmpty()) QVERIFY2(readsAsXmp(b.extended), b.extended.left(300).constData());

    checkSecondRunLeavesItAlone(path);
}

}  // namespace

class TestImageFormats : public QObject {
    Q_OBJECT

private slots:
    void realFiles_data();
    void realFiles();
    void otherReadersSeeTheSameFile_data();
    void otherReadersSeeTheSameFile();
    void builtFiles_data();
    void builtFiles();
    void extendedXmpIsSplitAgainAndRenamed_data();
    void extendedXmpIsSplitAgainAndRenamed();
    void verificationCatchesAChangedByte_data();
    void verificationCatchesAChangedByte();
};

void TestImageFormats::realFiles_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("ancestors");
    QTest::addColumn<int>("history");
    QTest::newRow("JPEG, Photoshop CS5") << "photoshop-cs5-history.jpg" << 48 << 88;
    QTest::newRow("PNG, Photoshop CC 2017") << "photoshop-cc2017.png" << 0 << 5;
    QTest::newRow("PNG, Photoshop Elements") << "photoshop-elements.png" << 0 << 13;
}

void TestImageFormats::realFiles() {
    QFETCH(QString, name);
    QFETCH(int, ancestors);
    QFETCH(int, history);
    const QString source = QStringLiteral(FOLIVRA_FORMATS_DIR) + '/' + name;
    if (!QFile::exists(source)) QSKIP("the format samples are not here");
    QTemporaryDir dir;
    const QString path = dir.path() + '/' + name;
    const scanned_run r = scanThenRun(path, readAll(source));
    QCOMPARE(r.scan.ancestors, ancestors);
    QCOMPARE(r.scan.history_entries, history);
    QCOMPARE(r.scan.size, std::uint64_t(r.before.size()));
    QVERIFY2(r.result.result, qPrintable(r.result.reason));
    checkSlimmed(path, r.before, r.scan, *r.result.result);
}

namespace {

// A sample with its XMP chunk replaced by the same packet compressed, or with its XMP segment
// replaced by a main packet that leaves the properties to Extended XMP over several segments:
// real image data around the cases a built file shows only with stand-in image data.
QByteArray withCompressedXmp(const QByteArray& png) {
    const int at = png.indexOf("iTXtXML:com.adobe.xmp") - 4;
    if (at < 0) return {};
    const int length = int(readBe32(png, at));
    const QByteArray packet = png.mid(at + 8 + 22, length - 22);
    return png.left(at) + pngXmpChunk(qCompress(packet).mid(4), true) + png.mid(at + 12 + length);
}

QByteArray withExtendedXmp(const QByteArray& jpeg) {
    const int at = jpeg.indexOf(QByteArray("http://ns.adobe.com/xap/1.0/\0", 29)) - 4;
    if (at < 0) return {};
    const int length = (quint8(jpeg.at(at + 2)) << 8) | quint8(jpeg.at(at + 3));
    const QByteArray extended = extendedPacket(40, 12);
    return jpeg.left(at) + jpegMainXmp(mainPacketNaming(md5Upper(extended))) + jpegExtendedXmp(extended, 2000) +
           jpeg.mid(at + 2 + length);
}

std::optional<QByteArray> toolOutput(const QString& program, const QStringList& arguments, int* exitCode = nullptr) {
    const QString tool = QStandardPaths::findExecutable(program);
    if (tool.isEmpty()) return std::nullopt;
    QProcess p;
    p.start(tool, arguments);
    if (!p.waitForFinished(60000)) return QByteArray("did not finish");
    if (exitCode) *exitCode = p.exitCode();
    return p.readAllStandardOutput();
}

}  // namespace

void TestImageFormats::otherReadersSeeTheSameFile_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("variant");  // "", "compressed XMP" or "Extended XMP"
    QTest::newRow("JPEG, Photoshop CS5") << "photoshop-cs5-history.jpg" << "";
    QTest::newRow("JPEG, Photoshop CS5, properties in Extended XMP") << "photoshop-cs5-history.jpg" << "Extended XMP";
    QTest::newRow("PNG, Photoshop CC 2017") << "photoshop-cc2017.png" << "";
    QTest::newRow("PNG, Photoshop Elements") << "photoshop-elements.png" << "";
    QTest::newRow("PNG, Photoshop Elements, compressed XMP") << "photoshop-elements.png" << "compressed XMP";
}

// Independent readers find the slimmed file as it was: ExifTool every tag but the removed ones
// (and the new name of the extended packet), and no validation warning it did not give before;
// ImageMagick the same pixels; pngcheck or jpeginfo the same verdict (each when installed).
void TestImageFormats::otherReadersSeeTheSameFile() {
    QFETCH(QString, name);
    QFETCH(QString, variant);
    const QString source = QStringLiteral(FOLIVRA_FORMATS_DIR) + '/' + name;
    if (!QFile::exists(source)) QSKIP("the format samples are not here");
    QByteArray bytes = readAll(source);
    if (variant == QLatin1String("compressed XMP")) bytes = withCompressedXmp(bytes);
    if (variant == QLatin1String("Extended XMP")) bytes = withExtendedXmp(bytes);
    QVERIFY(!bytes.isEmpty());
    QTemporaryDir dir;
    const QString path = dir.path() + '/' + name;
    writeFile(path, bytes);

    const bool png = name.endsWith(QLatin1String(".png"));
    const auto tags = [&] {
        const std::optional<QByteArray> out = toolOutput(QStringLiteral("exiftool"), {"-a", "-G1", "-n", "-j", path});
        if (!out) return QJsonObject();
        QJsonObject o = QJsonDocument::fromJson(*out).array().at(0).toObject();
        for (const QString& key : o.keys())
            if (key.startsWith("System:") || key.startsWith("XMP-xmpMM:History") ||
                key == "XMP-photoshop:DocumentAncestors" || key == "XMP-xmpNote:HasExtendedXMP")
                o.remove(key);
        return o;
    };
    const auto warnings = [&] {
        const std::optional<QByteArray> out = toolOutput(QStringLiteral("exiftool"), {"-validate", "-warning", "-a", "-s", path});
        QSet<QByteArray> lines;
        if (out)
            for (const QByteArray& line : out->split('\n'))
                if (line.contains("Warning")) lines.insert(line.trimmed());
        return lines;
    };
    const auto pixels = [&] { return toolOutput(QStringLiteral("identify"), {"-format", "%#\\n", path}); };
    const auto verdict = [&] {
        int code = -1;
        const std::optional<QByteArray> out = png ? toolOutput(QStringLiteral("pngcheck"), {"-q", path}, &code)
                                                  : toolOutput(QStringLiteral("jpeginfo"), {"-c", path}, &code);
        return out ? std::optional<int>(code) : std::nullopt;
    };
    const QJsonObject tagsBefore = tags();
    const QSet<QByteArray> warningsBefore = warnings();
    const std::optional<QByteArray> pixelsBefore = pixels();
    const std::optional<int> verdictBefore = verdict();
    if (tagsBefore.isEmpty() && !pixelsBefore && !verdictBefore)
        QSKIP("neither exiftool, ImageMagick, pngcheck nor jpeginfo is installed");

    const outcome o = run(path);
    QVERIFY2(o.result, qPrintable(o.reason));
    QVERIFY(o.result->bytes_saved > 0);
    const QJsonObject tagsAfter = tags();
    for (const QString& key : tagsBefore.keys()) QVERIFY2(tagsAfter.value(key) == tagsBefore.value(key), qPrintable(key));
    for (const QString& key : tagsAfter.keys()) QVERIFY2(tagsBefore.contains(key), qPrintable(key));
    for (const QByteArray& warning : warnings()) QVERIFY2(warningsBefore.contains(warning), warning.constData());
    if (pixelsBefore) {
        QVERIFY(!pixelsBefore->trimmed().isEmpty());
        QCOMPARE(*pixels(), *pixelsBefore);
    }
    if (verdictBefore) QCOMPARE(*verdict(), *verdictBefore);
}

void TestImageFormats::builtFiles_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("expected");  // "done", "unchanged", or the failure kind
    QTest::addColumn<QString>("reason");    // a part of the failure's reason
    QTest::addColumn<int>("ancestors");
    QTest::addColumn<int>("history");

    const QByteArray xmp = xmpPacket(20, 5);
    const QByteArray png = pngFile(pngXmpChunk(xmp));
    const QByteArray jpeg = jpegFile(jpegMainXmp(xmp));
    QTest::newRow("PNG") << "a.png" << png << "done" << "" << 20 << 5;
    QTest::newRow("JPEG") << "a.jpg" << jpeg << "done" << "" << 20 << 5;
    QTest::newRow("JPEG, Extended XMP over four segments")
        << "e.jpeg" << jpegWithExtended(30, 8, 1000) << "done" << "" << 30 << 8;
    // The first bytes tell the format, not the name.
    QTest::newRow("PNG named .jpg") << "png.jpg" << png << "done" << "" << 20 << 5;
    QTest::newRow("JPEG named .PNG") << "jpeg.PNG" << jpeg << "done" << "" << 20 << 5;
    QTest::newRow("JPEG named .psd") << "jpeg.psd" << jpeg << "done" << "" << 20 << 5;

    QTest::newRow("PNG without XMP") << "n.png" << pngFile({}) << "unchanged" << "" << 0 << 0;
    QTest::newRow("PNG, XMP without the properties") << "c.png" << pngFile(pngXmpChunk(xmpPacket(0, 0))) << "unchanged"
                                                     << "" << 0 << 0;
    QTest::newRow("JPEG without XMP") << "n.jpg" << jpegFile({}) << "unchanged" << "" << 0 << 0;
    QTest::newRow("JPEG, packet not well-formed") << "m.jpg" << jpegFile(jpegMainXmp(xmp.left(xmp.size() / 2)))
                                                  << "unchanged" << "" << 0 << 0;

    // A compressed packet is inflated, edited and compressed again; a damaged stream, or one
    // followed by other bytes in its chunk, cannot be read exactly.
    const QByteArray stream = qCompress(xmp).mid(4);
    QTest::newRow("PNG, compressed XMP") << "z.png" << pngFile(pngXmpChunk(stream, true)) << "done" << "" << 20 << 5;
    QByteArray damaged = stream;
    damaged[damaged.size() / 2] = char(damaged.at(damaged.size() / 2) ^ 0x55);
    QTest::newRow("PNG, compressed XMP damaged") << "zd.png" << pngFile(pngXmpChunk(damaged, true)) << "FormatError"
                                                 << "damaged" << 0 << 0;
    QTest::newRow("PNG, compressed XMP with bytes after its stream")
        << "zt.png" << pngFile(pngXmpChunk(stream + "tail", true)) << "FormatError" << "damaged" << 0 << 0;
    QTest::newRow("PNG, compressed XMP cut short")
        << "zc.png" << pngFile(pngXmpChunk(stream.left(stream.size() - 6), true)) << "FormatError" << "damaged" << 0 << 0;
    QTest::newRow("PNG cut in its image data") << "t.png" << png.left(png.size() - 14) << "FormatError"
                                               << "past the end" << 0 << 0;
    QTest::newRow("PNG without IEND") << "e.png" << png.left(png.size() - 12) << "FormatError" << "IEND" << 0 << 0;
    QByteArray badCrc = png;
    badCrc[badCrc.indexOf("XML:com.adobe.xmp") + 100] = 'Q';
    QTest::newRow("PNG, XMP chunk with a wrong CRC") << "crc.png" << badCrc << "FormatError" << "CRC" << 0 << 0;
    QTest::newRow("PNG, two XMP chunks") << "2.png" << pngFile(pngXmpChunk(xmp) + pngXmpChunk(xmp)) << "FormatError"
                                         << "more than one" << 0 << 0;
    // The chunks after the XMP one are read while the new file is flushed: a fault among them
    // still refuses the file, and one of the chunk sequence is still told before one of the packet.
    QByteArray lateXmp = png;
    lateXmp.insert(lateXmp.size() - 12, pngXmpChunk(xmp));
    QTest::newRow("PNG, a second XMP chunk after the image data")
        << "2late.png" << lateXmp << "FormatError" << "more than one" << 0 << 0;
    QByteArray lateType = png;
    lateType[lateType.size() - 12 - 17 + 4] = '1';  // the last IDAT's type
    QTest::newRow("PNG, a chunk type after the XMP chunk not four letters")
        << "type.png" << lateType << "FormatError" << "four letters" << 0 << 0;
    const QByteArray damagedPng = pngFile(pngXmpChunk(damaged, true));
    QTest::newRow("PNG, compressed XMP damaged and no IEND")
        << "zde.png" << damagedPng.left(damagedPng.size() - 12) << "FormatError" << "IEND" << 0 << 0;
    QTest::newRow("JPEG cut in its scan data") << "t.jpg" << jpeg.left(jpeg.indexOf("\x56\xff\xd0")) << "FormatError"
                                               << "entropy-coded" << 0 << 0;
    QTest::newRow("JPEG cut in its XMP segment") << "x.jpg" << jpeg.left(jpeg.indexOf("DocumentAncestors"))
                                                 << "FormatError" << "past the end" << 0 << 0;
    QByteArray noMarker = jpeg;
    noMarker.insert(noMarker.indexOf(QByteArray("\xff\xdb", 2)), "junk");
    QTest::newRow("JPEG, bytes between segments") << "j.jpg" << noMarker << "FormatError" << "marker" << 0 << 0;
    QTest::newRow("JPEG, two XMP segments") << "2.jpg" << jpegFile(jpegMainXmp(xmp) + jpegMainXmp(xmp))
                                            << "FormatError" << "more than one" << 0 << 0;
    // The main packet names an extended packet that is missing one of its portions.
    const QByteArray extended = extendedPacket(30, 8);
    QByteArray segments = jpegExtendedXmp(extended, 1000);
    const int second = segments.indexOf("http://ns.adobe.com/xmp/extension/", 40) - 4;
    const int third = segments.indexOf("http://ns.adobe.com/xmp/extension/", second + 40) - 4;
    segments.remove(second, third - second);
    QTest::newRow("JPEG, Extended XMP with a portion missing")
        << "g.jpg" << jpegFile(jpegMainXmp(mainPacketNaming(md5Upper(extended))) + segments) << "FormatError"
        << "incomplete" << 0 << 0;
    // A segment that claims a packet far longer than the segments hold.
    QByteArray claims = jpegWithExtended(30, 8, 65000);
    claims.replace(claims.indexOf("http://ns.adobe.com/xmp/extension/") + 35 + 32, 4, be32(0x7fffffffu));
    QTest::newRow("JPEG, Extended XMP longer than its segments") << "l.jpg" << claims << "FormatError"
                                                                 << "incomplete" << 0 << 0;
}

void TestImageFormats::builtFiles() {
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, expected);
    QFETCH(QString, reason);
    QFETCH(int, ancestors);
    QFETCH(int, history);
    QTemporaryDir dir;
    const QString path = dir.path() + '/' + name;
    writeFile(path, bytes);
    const QDateTime time = modified(path);

    const scan_or_reason s = scanOrReason(path);
    const outcome o = run(path);
    if (expected == QLatin1String("done")) {
        QVERIFY2(o.result && s.scan, qPrintable(o.reason + s.reason));
        QCOMPARE(s.scan->ancestors, ancestors);
        QCOMPARE(s.scan->history_entries, history);
        checkSlimmed(path, bytes, *s.scan, *o.result);
        return;
    }
    // Untouched either way: same bytes, same time, nothing left beside it.
    checkNotSlimmed(path, bytes, time, o, s, expected, reason);
}

void TestImageFormats::extendedXmpIsSplitAgainAndRenamed_data() {
    QTest::addColumn<int>("portion");
    QTest::newRow("many small portions") << 700;
    QTest::newRow("one segment") << 65000;
}

// The extended packet loses the properties, keeps the rest, is split again in portions of the
// size the file used, and every segment and the main packet carry its new MD5.
void TestImageFormats::extendedXmpIsSplitAgainAndRenamed() {
    QFETCH(int, portion);
    QTemporaryDir dir;
    const QString path = dir.path() + "/e.jpg";
    const QByteArray before = jpegWithExtended(40, 12, portion);
    writeFile(path, before);
    const slim::scan_result scan = slim::scan_file(path.toStdString(), false);
    const outcome o = run(path);
    QVERIFY2(o.result, qPrintable(o.reason));
    const QByteArray after = readAll(path);
    const parsed a = parseJpeg(before);
    const parsed b = parseJpeg(after);

    QVERIFY(b.extendedConsistent);
    QCOMPARE(b.extended, extendedPacket(0, 0));
    QCOMPARE(b.extendedName, md5Upper(b.extended));
    QCOMPARE(namedExtended(b.packet), b.extendedName);
    // The main packet changed in its name for the extended one only.
    QCOMPARE(b.packet, mainPacketNaming(b.extendedName));
    // Renamed: the old name was the old packet's MD5.
    QVERIFY(b.extendedName != a.extendedName);
    for (int i = 0; i < b.portionSizes.size(); ++i)
        QCOMPARE(b.portionSizes[i], i + 1 < b.portionSizes.size() ? portion : b.extended.size() % portion ? b.extended.size() % portion : portion);
    checkSlimmed(path, before, scan, *o.result);
}

void TestImageFormats::verificationCatchesAChangedByte_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("from");
    QTest::addColumn<QByteArray>("to");
    const QByteArray xmp = xmpPacket(20, 5);
    const QByteArray png = pngFile(pngXmpChunk(xmp));
    const QByteArray jpeg = jpegFile(jpegMainXmp(xmp));
    QTest::newRow("PNG image data") << png << QByteArray("\x78\x9c\x63", 3) << QByteArray("\x78\x9c\x64", 3);
    QTest::newRow("PNG text chunk") << png << QByteArray("kept") << QByteArray("kepT");
    QTest::newRow("PNG XMP packet") << png << QByteArray("xmp:CreatorTool") << QByteArray("xmp:CreatorTooL");
    QTest::newRow("JPEG scan data") << jpeg << QByteArray("\x56\xff\xd0", 3) << QByteArray("\x57\xff\xd0", 3);
    QTest::newRow("JPEG after EOI") << jpeg << QByteArray("trailer") << QByteArray("trailex");
    QTest::newRow("JPEG APP0") << jpeg << QByteArray("JFIF") << QByteArray("JFIG");
    QTest::newRow("JPEG XMP packet") << jpeg << QByteArray("xmp:CreatorTool") << QByteArray("xmp:CreatorTooL");
    QTest::newRow("JPEG extended packet") << jpegWithExtended(30, 8, 500) << QByteArray("kept in the")
                                          << QByteArray("kept in thE");
}

// A written file that differs anywhere from what was meant fails the run; the original stays.
void TestImageFormats::verificationCatchesAChangedByte() {
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, from);
    QFETCH(QByteArray, to);
    checkChangedByteCaught(QStringLiteral("v.img"), bytes, from, to);
}

QTEST_GUILESS_MAIN(TestImageFormats)
#include "tst_image_formats.moc"
