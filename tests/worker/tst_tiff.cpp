// TIFF files slimmed on disk: the real Photoshop TIFFs of the shared format samples (when present)
// and small files built here, read back with a directory walker of the test's own and, when they
// are installed, with ExifTool, ImageMagick and libtiff: only the XMP changes, everything after a
// shrunk packet moves back with every offset to it, a block that may hold offsets of its own keeps
// its place, and a file that cannot be read exactly fails and stays as it was.
#include "image_fixtures.h"
#include "image_runs.h"
#include "worker_test_files.h"

#include "formats/tiff_layers.h"
#include "slim/scan_file.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <optional>

namespace {

using namespace image_fixtures;
using namespace image_runs;
using worker_test::entries;
using worker_test::readAll;

#ifndef FOLIVRA_FORMATS_DIR
#define FOLIVRA_FORMATS_DIR ""
#endif

// A TIFF as this test reads it: every directory's entries as text, with what offsets point at
// (strips, tiles, directories) in place of the offsets; the XMP packets; Photoshop's layer data;
// and the strip offsets.
struct walked {
    QStringList entries;
    QList<QByteArray> packets;
    QList<QByteArray> layerData;
    QList<quint64> stripOffsets;
    bool big = false;
    QString error;  // empty when the walk read everything
};

class walker {
public:
    explicit walker(const QByteArray& b) : b_(b) {}

    walked walk() {
        if (b_.size() < 8) return fail("too short");
        be_ = b_.startsWith("MM");
        out_.big = number(2, 2) == 43;
        const quint64 first = out_.big ? number(8, 8) : number(4, 4);
        directory(first, QStringLiteral("ifd"));
        return out_;
    }

private:
    const QByteArray& b_;
    bool be_ = false;
    walked out_;
    int seen_ = 0;

    walked fail(const QString& why) {
        out_.error = why;
        return out_;
    }

    quint64 number(quint64 at, int width) const {
        quint64 v = 0;
        for (int i = 0; i < width; ++i) {
            const quint64 c = std::uint8_t(b_[qsizetype(at) + i]);
            v |= be_ ? c << (8 * (width - 1 - i)) : c << (8 * i);
        }
        return v;
    }

    static int unit(int type) {
        switch (type) {
        case 3: case 8: return 2;
        case 4: case 9: case 11: case 13: return 4;
        case 5: case 10: case 12: case 16: case 17: case 18: return 8;
        default: return 1;
        }
    }

    void directory(quint64 at, const QString& name) {
        for (int page = 0; at != 0; ++page) {
            if (++seen_ > 100 || at + 16 > quint64(b_.size())) {
                out_.error = QStringLiteral("directory out of the file");
                return;
            }
            const QString label = name + QString::number(page);
            const int countWidth = out_.big ? 8 : 2;
            const int entrySize = out_.big ? 20 : 12;
            const quint64 n = number(at, countWidth);
            QMap<int, QList<quint64>> numbersOf;
            QMap<int, QByteArray> valueOf;
            QList<QPair<int, int>> tags;  // tag, type
            for (quint64 i = 0; i < n; ++i) {
                const quint64 e = at + countWidth + i * entrySize;
                const int tag = int(number(e, 2));
                const int type = int(number(e + 2, 2));
                const quint64 count = number(e + 4, out_.big ? 8 : 4);
                const quint64 size = count * unit(type);
                const quint64 field = e + (out_.big ? 12 : 8);
                const quint64 where = size > quint64(out_.big ? 8 : 4) ? number(field, out_.big ? 8 : 4) : field;
                if (where + size > quint64(b_.size())) {
                    out_.error = QStringLiteral("value out of the file");
                    return;
                }
                const QByteArray value = b_.mid(qsizetype(where), qsizetype(size));
                QList<quint64> numbers;
                if (unit(type) >= 2 && type != 5 && type != 10)
                    for (quint64 k = 0; k < count; ++k) numbers << number(where + k * unit(type), unit(type));
                numbersOf[tag] = numbers;
                valueOf[tag] = value;
                tags << qMakePair(tag, type);
            }
            for (const auto& [tag, type] : tags) {
                const QString head = QStringLiteral("%1 %2 tag %3 type %4 count %5 ")
                                         .arg(label).arg(tags.indexOf(qMakePair(tag, type))).arg(tag).arg(type);
                const QString line = head.arg(valueOf[tag].size() / unit(type));
                if (tag == 700) {
                    out_.packets << valueOf[tag];
                    out_.entries << line.left(line.indexOf(QLatin1String(" count"))) + " packet";
                } else if (tag == 273 || tag == 324 || tag == 513) {
                    const QList<quint64> sizes = numbersOf.value(tag == 273 ? 279 : tag == 324 ? 325 : 514);
                    const QList<quint64> offsets = numbersOf[tag];
                    QStringList data;
                    for (int k = 0; k < offsets.size() && k < sizes.size(); ++k) {
                        data << QString::fromLatin1(b_.mid(qsizetype(offsets[k]), qsizetype(sizes[k])).toHex());
                        if (tag != 513) out_.stripOffsets << offsets[k];
                    }
                    out_.entries << line + data.join(',');
                } else if (tag == 330 || tag == 34665 || tag == 34853 || tag == 40965) {
                    out_.entries << line + "->";
                    int k = 0;
                    for (const quint64 o : numbersOf[tag]) directory(o, label + '/' + QString::number(tag) + '.' + QString::number(k++) + ':');
                } else {
                    if (tag == 37724) out_.layerData << valueOf[tag];
                    out_.entries << line + QString::fromLatin1(valueOf[tag].toHex());
                }
            }
            at = number(at + countWidth + n * entrySize, out_.big ? 8 : 4);
        }
    }
};

walked walk(const QByteArray& b) { return walker(b).walk(); }

bool holdsRemovedProperties(const QByteArray& bytes) {
    return bytes.contains("DocumentAncestors") || bytes.contains(":History>") || bytes.contains(":History ");
}

int readLe32(const QByteArray& b, int at) {
    return int(std::uint8_t(b[at]) | std::uint8_t(b[at + 1]) << 8 | std::uint8_t(b[at + 2]) << 16 |
               std::uint32_t(std::uint8_t(b[at + 3])) << 24);
}

// Where the entry of a tag is in the directory at ifd, by default the first (classic TIFF,
// little-endian).
int entryOf(const QByteArray& b, int tag, int ifd = -1) {
    if (ifd < 0) ifd = readLe32(b, 4);
    const int n = std::uint8_t(b[ifd]) | std::uint8_t(b[ifd + 1]) << 8;
    for (int i = 0; i < n; ++i) {
        const int at = ifd + 2 + 12 * i;
        if ((std::uint8_t(b[at]) | std::uint8_t(b[at + 1]) << 8) == tag) return at;
    }
    return -1;
}

// The directory that follows the first.
int secondDirectory(const QByteArray& b) {
    const int first = readLe32(b, 4);
    return readLe32(b, first + 2 + 12 * (std::uint8_t(b[first]) | std::uint8_t(b[first + 1]) << 8));
}

QByteArray le32(std::uint32_t v) {
    QByteArray out(4, '\0');
    for (int i = 0; i < 4; ++i) out[i] = char(v >> (8 * i));
    return out;
}

// A slimmed file against its original: the directories read the same but for the packets, which
// no longer hold the properties; the saving is the scan's (none when the packet was rewritten in
// place); every strip kept its alignment; a second run and a scan of the result find nothing.
void checkSlimmed(const QString& path, const QByteArray& before, const slim::scan_result& scan,
                  const slim::process_result& result, bool inPlace) {
    const QByteArray after = readAll(path);
    QVERIFY(!result.nothing_to_remove);
    QCOMPARE(result.bytes_saved, scan.bytes_removable);
    QCOMPARE(qint64(before.size() - after.size()), qint64(scan.bytes_removable));
    if (inPlace) QCOMPARE(after.size(), before.size());
    else QVERIFY(after.size() < before.size());
    QVERIFY(!holdsRemovedProperties(after));
    const walked a = walk(before);
    const walked b = walk(after);
    QVERIFY2(a.error.isEmpty() && b.error.isEmpty(), qPrintable(a.error + b.error));
    QCOMPARE(b.entries, a.entries);
    QCOMPARE(b.packets.size(), a.packets.size());
    for (const QByteArray& packet : b.packets) {
        QVERIFY2(readsAsXmp(packet), packet.left(300).constData());
    }
    const quint64 alignment = a.big ? 8 : 4;
    QCOMPARE(b.stripOffsets.size(), a.stripOffsets.size());
    for (int i = 0; i < a.stripOffsets.size(); ++i) QCOMPARE(b.stripOffsets[i] % alignment, a.stripOffsets[i] % alignment);

    checkSecondRunLeavesItAlone(path);
}

// What an installed program prints about a file, or nothing when it is not installed.
std::optional<QByteArray> toolOutput(const QString& program, const QStringList& arguments, bool errors = false) {
    const QString tool = QStandardPaths::findExecutable(program);
    if (tool.isEmpty()) return std::nullopt;
    QProcess p;
    p.start(tool, arguments);
    if (!p.waitForFinished(60000)) return QByteArray("did not finish");
    return errors ? p.readAllStandardError() : p.readAllStandardOutput();
}

// ExifTool's tags but the file's own, the removed ones and the offsets, which move.
QJsonObject exiftoolTags(const QString& path) {
    const std::optional<QByteArray> out = toolOutput(QStringLiteral("exiftool"), {"-a", "-G1", "-n", "-j", path});
    if (!out) return {};
    QJsonObject o = QJsonDocument::fromJson(*out).array().at(0).toObject();
    for (const QString& key : o.keys()) {
        const QString name = key.section(':', 1);
        if (key.startsWith("System:") || key.startsWith("XMP-xmpMM:History") ||
            key == "XMP-photoshop:DocumentAncestors" || name.endsWith("Offsets") || name.endsWith("Offset") ||
            name == "SubIFDs" || name == "GPSInfo" || name == "ExifOffset" || name == "A100DataOffset" ||
            name == "ApplicationNotes")  // the XMP packet itself, where ExifTool does not read it as XMP
            o.remove(key);
    }
    return o;
}

}  // namespace

class TestTiff : public QObject {
    Q_OBJECT

private slots:
    void realFiles_data();
    void realFiles();
    void otherReadersSeeTheSameFile_data();
    void otherReadersSeeTheSameFile();
    void builtFiles_data();
    void builtFiles();
    void verificationCatchesAChangedByte_data();
    void verificationCatchesAChangedByte();
    void layerData_data();
    void layerData();
};

void TestTiff::realFiles_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("deep");
    QTest::addColumn<int>("ancestors");
    QTest::addColumn<int>("history");
    QTest::newRow("layered, extra channels, Photoshop CC 2018") << "photoshop-layered-extra-channels.tif" << false << 0 << 7;
    // Its layer data holds no embedded document: it is read through and kept as it is.
    QTest::newRow("layered, extra channels, Photoshop CC 2018, deep")
        << "photoshop-layered-extra-channels.tif" << true << 0 << 7;
    QTest::newRow("planar, LZW, Photoshop CS6") << "photoshop-planar-lzw.tif" << false << 1 << 1;
}

void TestTiff::realFiles() {
    QFETCH(QString, name);
    QFETCH(bool, deep);
    QFETCH(int, ancestors);
    QFETCH(int, history);
    const QString source = QStringLiteral(FOLIVRA_FORMATS_DIR) + '/' + name;
    if (!QFile::exists(source)) QSKIP("the format samples are not here");
    QTemporaryDir dir;
    const QString path = dir.path() + '/' + name;
    const scanned_run r = scanThenRun(path, readAll(source), deep);
    QCOMPARE(r.scan.ancestors, ancestors);
    QCOMPARE(r.scan.history_entries, history);
    QCOMPARE(r.scan.embedded, 0);
    QVERIFY2(r.result.result, qPrintable(r.result.reason));
    checkSlimmed(path, r.before, r.scan, *r.result.result, false);
    if (!deep) return;
    // The layer data was read to its end, not kept for want of reading it.
    const walked w = walk(r.before);
    QVERIFY(!w.layerData.isEmpty());
    for (const QByteArray& value : w.layerData) {
        std::set<std::string> seen;
        try {
            const formats::tiff_layers::cleaned_layers c = formats::tiff_layers::clean(
                reinterpret_cast<const std::uint8_t*>(value.constData()), std::size_t(value.size()), seen, {});
            QVERIFY(c.result.nothing_removed());
        } catch (const std::exception& e) {
            QFAIL(e.what());
        }
    }
}

void TestTiff::otherReadersSeeTheSameFile_data() {
    QTest::addColumn<QString>("name");  // a sample's name, or empty for the file below
    QTest::addColumn<QByteArray>("bytes");
    // When given: ImageMagick writes the sample again with these options, then the output's format.
    QTest::addColumn<QStringList>("rewrite");
    QTest::newRow("layered sample") << "photoshop-layered-extra-channels.tif" << QByteArray() << QStringList();
    QTest::newRow("planar sample") << "photoshop-planar-lzw.tif" << QByteArray() << QStringList();
    // libtiff's own layouts of the planar sample's image and XMP: tiles, big-endian, BigTIFF.
    QTest::newRow("planar sample in tiles, big-endian, by ImageMagick")
        << "photoshop-planar-lzw.tif" << QByteArray()
        << QStringList{"-define", "tiff:tile-geometry=64x64", "-define", "tiff:endian=msb", "TIFF:"};
    QTest::newRow("planar sample as BigTIFF in tiles, big-endian, by ImageMagick")
        << "photoshop-planar-lzw.tif" << QByteArray()
        << QStringList{"-define", "tiff:tile-geometry=32x32", "-define", "tiff:endian=msb", "TIFF64:"};
    tiffShape s;
    s.exif = true;
    s.subIfd = true;
    s.secondPacket = xmpPacket(3, 2);
    QTest::newRow("built, little-endian, two pages, SubIFD, EXIF and GPS") << QString() << tiffFile(s) << QStringList();
    s.bigEndian = true;
    QTest::newRow("built, big-endian, two pages, SubIFD, EXIF and GPS") << QString() << tiffFile(s) << QStringList();
    s.bigTiff = true;
    QTest::newRow("built BigTIFF, big-endian, two pages, SubIFD, EXIF and GPS")
        << QString() << tiffFile(s) << QStringList();
    tiffShape longs;
    longs.exif = true;
    longs.subIfd = true;
    longs.subIfds = 2;
    longs.subIfdType = fixtures::tiff_builder::long_type;
    QTest::newRow("built, little-endian, two SubIFDs as LONG, EXIF and GPS") << QString() << tiffFile(longs) << QStringList();
    longs.bigEndian = longs.bigTiff = true;
    longs.subIfdType = fixtures::tiff_builder::long8;
    QTest::newRow("built BigTIFF, big-endian, two SubIFDs as LONG8, EXIF and GPS")
        << QString() << tiffFile(longs) << QStringList();
}

// The test's walker reads the same directories, ExifTool every tag but the removed ones and the
// offsets as it was, ImageMagick the same pixels in every image, libtiff's tiffinfo no complaint it
// did not have (each of the three when installed).
void TestTiff::otherReadersSeeTheSameFile() {
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, rewrite);
    QTemporaryDir dir;
    const QString path = dir.path() + "/f.tif";
    if (!name.isEmpty()) {
        const QString source = QStringLiteral(FOLIVRA_FORMATS_DIR) + '/' + name;
        if (!QFile::exists(source)) QSKIP("the format samples are not here");
        bytes = readAll(source);
        if (!rewrite.isEmpty()) {
            // ImageMagick 7 is "magick"; 6 is "convert", a name Windows gives a tool of its own.
            QString convert = QStandardPaths::findExecutable(QStringLiteral("magick"));
#ifndef Q_OS_WIN
            if (convert.isEmpty()) convert = QStandardPaths::findExecutable(QStringLiteral("convert"));
#endif
            if (convert.isEmpty()) QSKIP("ImageMagick is not installed");
            QProcess p;
            p.start(convert, QStringList{source} + rewrite.mid(0, rewrite.size() - 1) + QStringList{rewrite.last() + path});
            QVERIFY(p.waitForFinished(60000) && p.exitCode() == 0);
            bytes = readAll(path);
            QVERIFY(bytes.contains("DocumentAncestors"));
        }
    }
    writeFile(path, bytes);
    const auto pixels = [&] { return toolOutput("identify", {"-format", "%#\\n", path}); };
    const auto complaints = [&] { return toolOutput("tiffinfo", {path}, true); };
    const QJsonObject tagsBefore = exiftoolTags(path);
    const std::optional<QByteArray> pixelsBefore = pixels();
    const std::optional<QByteArray> complaintsBefore = complaints();
    if (tagsBefore.isEmpty() && !pixelsBefore && !complaintsBefore)
        QSKIP("neither exiftool, ImageMagick nor tiffinfo is installed");

    const outcome o = run(path);
    QVERIFY2(o.result, qPrintable(o.reason));
    QVERIFY(o.result->bytes_saved > 0);
    const walked a = walk(bytes);
    const walked b = walk(readAll(path));
    QVERIFY2(a.error.isEmpty() && b.error.isEmpty(), qPrintable(a.error + b.error));
    QCOMPARE(b.entries, a.entries);  // the tiles of libtiff's layouts too
    const QJsonObject tagsAfter = exiftoolTags(path);
    for (const QString& key : tagsBefore.keys()) QVERIFY2(tagsAfter.value(key) == tagsBefore.value(key), qPrintable(key));
    for (const QString& key : tagsAfter.keys()) QVERIFY2(tagsBefore.contains(key), qPrintable(key));
    if (pixelsBefore) {
        QVERIFY(!pixelsBefore->trimmed().isEmpty());
        QCOMPARE(*pixels(), *pixelsBefore);
    }
    if (complaintsBefore) QCOMPARE(*complaints(), *complaintsBefore);
}

void TestTiff::builtFiles_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("expected");  // "done", "in place", "unchanged", or the failure kind
    QTest::addColumn<QString>("reason");    // words the failure's reason holds
    QTest::addColumn<int>("history");

    // Everything after the packet moves back, whatever points at it.
    const struct {
        const char* name;
        bool bigEndian, bigTiff, xmpAfterImage;
    } orders[] = {{"little-endian", false, false, false}, {"big-endian", true, false, false},
                  {"BigTIFF", false, true, false},        {"BigTIFF, big-endian", true, true, false},
                  {"packet after the image", false, false, true}, {"big-endian, packet after the image", true, false, true}};
    for (const auto& order : orders) {
        tiffShape s;
        s.bigEndian = order.bigEndian;
        s.bigTiff = order.bigTiff;
        s.xmpAfterImage = order.xmpAfterImage;
        QTest::addRow("%s", order.name) << tiffFile(s) << "done" << "" << 5;
        s.secondPacket = xmpPacket(2, 3);
        s.subIfd = true;
        s.exif = true;
        s.trailer = "bytes nothing points at";
        QTest::addRow("%s: two pages, SubIFD, EXIF, GPS, trailer", order.name) << tiffFile(s) << "done" << "" << 8;
    }
    // SubIFDs and the EXIF directory as cameras, DNG and some Photoshop saves store them: of type
    // LONG (LONG8 in BigTIFF) rather than IFD, one in the entry or several stored apart. The
    // directories lie after the packet, so every offset to them must be rewritten.
    const struct {
        const char* name;
        bool bigEndian, bigTiff;
        int subIfds;
        std::uint16_t subIfdType, exifType;
    } pointers[] = {
        {"one SubIFD as LONG", false, false, 1, fixtures::tiff_builder::long_type, fixtures::tiff_builder::long_type},
        {"big-endian, one SubIFD as LONG", true, false, 1, fixtures::tiff_builder::long_type, fixtures::tiff_builder::long_type},
        {"two SubIFDs as LONG, stored apart", false, false, 2, fixtures::tiff_builder::long_type, fixtures::tiff_builder::ifd},
        {"big-endian, three SubIFDs as LONG, stored apart", true, false, 3, fixtures::tiff_builder::long_type,
         fixtures::tiff_builder::long_type},
        {"BigTIFF, one SubIFD as LONG8", false, true, 1, fixtures::tiff_builder::long8, fixtures::tiff_builder::long_type},
        {"BigTIFF, big-endian, two SubIFDs as LONG8, stored apart", true, true, 2, fixtures::tiff_builder::long8,
         fixtures::tiff_builder::long_type},
        {"BigTIFF, three SubIFDs as LONG, stored apart", false, true, 3, fixtures::tiff_builder::long_type,
         fixtures::tiff_builder::long_type},
        {"EXIF directory as IFD", false, false, 1, fixtures::tiff_builder::ifd, fixtures::tiff_builder::ifd},
    };
    for (const auto& p : pointers) {
        tiffShape s;
        s.bigEndian = p.bigEndian;
        s.bigTiff = p.bigTiff;
        s.subIfd = true;
        s.subIfds = p.subIfds;
        s.subIfdType = p.subIfdType;
        s.exif = true;
        s.exifType = p.exifType;
        QTest::addRow("%s, EXIF and GPS after the packet", p.name) << tiffFile(s) << "done" << "" << 5;
    }

    tiffShape onlySecond;
    onlySecond.packet = xmpPacket(0, 0);
    onlySecond.secondPacket = xmpPacket(0, 4);
    QTest::newRow("only the second page's packet holds history") << tiffFile(onlySecond) << "done" << "" << 4;

    // A block that may hold offsets of its own after the packet: the packet is rewritten in place.
    tiffShape maker;
    maker.exif = true;
    maker.makerNote = true;
    QTest::newRow("MakerNote after the packet") << tiffFile(maker) << "in place" << "" << 5;
    maker.bigEndian = maker.bigTiff = true;
    QTest::newRow("BigTIFF, big-endian, MakerNote after the packet") << tiffFile(maker) << "in place" << "" << 5;
    tiffShape makerFirst;
    makerFirst.exif = makerFirst.makerNote = makerFirst.exifFirst = true;
    QTest::newRow("MakerNote before the packet: what follows the packet moves") << tiffFile(makerFirst) << "done"
                                                                              << "" << 5;
    tiffShape privateBlock;
    privateBlock.privateBlock = true;
    QTest::newRow("private block after the packet") << tiffFile(privateBlock) << "in place" << "" << 5;
    tiffShape oldJpeg;
    oldJpeg.oldJpeg = true;
    QTest::newRow("old-style JPEG stream after the packet") << tiffFile(oldJpeg) << "in place" << "" << 5;

    tiffShape none;
    none.packet.clear();
    QTest::newRow("no XMP") << tiffFile(none) << "unchanged" << "" << 0;
    none.packet = xmpPacket(0, 0);
    QTest::newRow("XMP without the properties") << tiffFile(none) << "unchanged" << "" << 0;
    const QByteArray xmp = xmpPacket(20, 5);
    none.packet = xmp.left(xmp.size() / 2);
    QTest::newRow("packet not well-formed") << tiffFile(none) << "unchanged" << "" << 0;

    // Files that cannot be read exactly, each changed in one place from a good one.
    tiffShape last;
    last.xmpAfterImage = true;
    const QByteArray good = tiffFile(last);
    const int firstStrip = readLe32(good, entryOf(good, 273) + 8);  // two strips: their offsets are stored apart
    const std::uint32_t xmpAt = std::uint32_t(readLe32(good, entryOf(good, 700) + 8));
    const auto patched = [&](int at, const QByteArray& with) {
        QByteArray b = good;
        b.replace(at, with.size(), with);
        return b;
    };
    QTest::newRow("cut inside the packet") << good.left(good.size() - 40) << "FormatError" << "past the end" << 0;
    QTest::newRow("cut inside the header") << good.left(6) << "FormatError" << "header" << 0;
    QTest::newRow("strip past the end") << patched(firstStrip, le32(std::uint32_t(good.size()))) << "FormatError"
                                        << "past the end" << 0;
    QTest::newRow("strip inside the packet") << patched(firstStrip, le32(xmpAt + 10)) << "FormatError"
                                             << "overlaps an XMP packet" << 0;
    QTest::newRow("directory past the end") << patched(4, le32(0x7ffffff0u)) << "FormatError" << "past the end" << 0;
    const int entriesInFirst = std::uint8_t(good[8]) | std::uint8_t(good[9]) << 8;
    QTest::newRow("directory chain that loops") << patched(8 + 2 + 12 * entriesInFirst, le32(8)) << "FormatError"
                                                << "same directory" << 0;
    QTest::newRow("entry of an unknown type") << patched(entryOf(good, 270) + 2, QByteArray("\x63\x00", 2))
                                              << "FormatError" << "unknown type" << 0;
    // A strip that shares its bytes with where the second page's directory keeps the offset of
    // its packet, which the cut before it changes.
    tiffShape twoPages;
    twoPages.secondPacket = xmpPacket(0, 0);
    QByteArray shared = tiffFile(twoPages);
    const int pageField = entryOf(shared, 700, secondDirectory(shared)) + 8;
    shared.replace(readLe32(shared, entryOf(shared, 273) + 8), 4, le32(std::uint32_t(pageField)));
    QTest::newRow("strip over an offset that moves") << shared << "FormatError" << "to rewrite shares its bytes with a strip" << 0;
    QTest::newRow("value over the count of the packet")
        << patched(entryOf(good, 270) + 8, le32(std::uint32_t(entryOf(good, 700) + 4 - 10))) << "FormatError"
        << "count to rewrite shares its bytes with the value of tag 270" << 0;
    QTest::newRow("strips without byte counts") << patched(entryOf(good, 279), QByteArray("\x18\x01", 2))
                                                << "FormatError" << "byte counts" << 0;
}

void TestTiff::builtFiles() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, expected);
    QFETCH(QString, reason);
    QFETCH(int, history);
    QTemporaryDir dir;
    const QString name = QStringLiteral("a.tif");
    const QString path = dir.path() + '/' + name;
    writeFile(path, bytes);
    const QDateTime time = modified(path);

    const scan_or_reason s = scanOrReason(path);
    const outcome o = run(path);
    if (expected == QLatin1String("done") || expected == QLatin1String("in place")) {
        QVERIFY2(o.result && s.scan, qPrintable(o.reason + s.reason));
        QCOMPARE(s.scan->history_entries, history);
        const QByteArray after = readAll(path);
        checkSlimmed(path, bytes, *s.scan, *o.result, expected == QLatin1String("in place"));
        if (QTest::currentTestFailed()) return;
        if (expected == QLatin1String("in place")) {
            // Only the packets and their counts changed; the rest of every packet's place is zeros.
            int changed = 0;
            for (int i = 0; i < bytes.size(); ++i)
                if (bytes[i] != after[i] && after[i] != '\0') ++changed;
            const walked w = walk(after);
            int packets = 0;
            for (const QByteArray& p : w.packets) packets += p.size();
            QVERIFY(changed <= packets + 8 * w.packets.size());
        }
        if (bytes.endsWith("bytes nothing points at")) QVERIFY(after.endsWith("bytes nothing points at"));
        return;
    }
    // Untouched either way: same bytes, same time, nothing left beside it.
    checkNotSlimmed(path, bytes, time, o, s, expected, reason);
}

void TestTiff::verificationCatchesAChangedByte_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("from");
    QTest::addColumn<QByteArray>("to");
    QTest::addColumn<bool>("deep");
    tiffShape s;
    s.exif = true;
    s.trailer = "bytes nothing points at";
    const QByteArray tiff = tiffFile(s);
    s.makerNote = true;
    const QByteArray inPlace = tiffFile(s);
    QTest::newRow("strip") << tiff << QByteArray("\xc0\xff", 2) << QByteArray("\xc0\xfe", 2) << false;
    QTest::newRow("value stored apart") << tiff << QByteArray("description") << QByteArray("descriptioN") << false;
    QTest::newRow("EXIF value") << tiff << QByteArray("a comment kept") << QByteArray("a comment kepT") << false;
    QTest::newRow("trailer") << tiff << QByteArray("nothing points") << QByteArray("nothing pointz") << false;
    QTest::newRow("packet") << tiff << QByteArray("xmp:CreatorTool") << QByteArray("xmp:CreatorTooL") << false;
    // Files are compared a mebibyte at a time: a change in a later piece.
    tiffShape large;
    large.trailer = QByteArray(3 << 20, 'x') + "the last bytes";
    QTest::newRow("far into a large trailer") << tiffFile(large) << QByteArray("the last") << QByteArray("the lasT")
                                              << false;
    const QByteArray packetEnd = xmpPacket(20, 5).right(12);
    QTest::newRow("zeros after a packet rewritten in place")
        << inPlace << packetEnd + QByteArray(4, '\0') << packetEnd + QByteArray("\0\0\0\1", 4) << false;

    // Layer data whose smart object holds history, cleaned with deep: a byte of its layer records,
    // and one of the cleaned document it embeds.
    fixtures::doc_spec child;
    child.version = 2;
    child.xmp = xmpPacket(0, 3).toStdString();
    fixtures::doc_spec layers;
    layers.xmp.reset();
    layers.layers = {fixtures::pixel("Background"), fixtures::smart("Logo", "uuid-logo")};
    layers.linked = {fixtures::embedded("uuid-logo", fixtures::build_document(child), "8BPB")};
    tiffShape withLayers;
    withLayers.packet.clear();
    withLayers.layerData = tiffLayerData(layers);
    QTest::newRow("layer records in cleaned layer data")
        << tiffFile(withLayers) << QByteArray("Background") << QByteArray("Backgrounc") << true;
    QTest::newRow("document embedded in cleaned layer data")
        << tiffFile(withLayers) << QByteArray("xmp:CreatorTool") + QByteArray(1, '>')
        << QByteArray("xmp:CreatorTooL>") << true;
}

// A written file that differs anywhere from what was meant fails the run; the original stays.
void TestTiff::verificationCatchesAChangedByte() {
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, from);
    QFETCH(QByteArray, to);
    QFETCH(bool, deep);
    checkChangedByteCaught(QStringLiteral("v.tif"), bytes, from, to, deep);
}

void TestTiff::layerData_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("deep");
    QTest::addColumn<QString>("expected");   // "done", "in place" or "unchanged"
    QTest::addColumn<bool>("cleaned");       // the layer data changed (else it is as it was)
    QTest::addColumn<int>("history");        // history events removed, at every depth
    QTest::addColumn<int>("embedded");       // embedded documents stored back
    QTest::addColumn<QString>("log");        // words of a log line the run must write, when given

    using fixtures::doc_spec;
    // A PSB placed as a smart object, with a history of its own.
    doc_spec child;
    child.version = 2;
    child.xmp = xmpPacket(2, 6).toStdString();
    child.layers = {fixtures::pixel("Inside")};
    const std::vector<std::uint8_t> childBytes = fixtures::build_document(child);
    doc_spec layers;
    layers.xmp.reset();
    layers.layers = {fixtures::pixel("Background"), fixtures::smart("Logo", "uuid-logo")};
    layers.linked = {fixtures::embedded("uuid-logo", childBytes, "8BPB")};
    const QByteArray layerData = tiffLayerData(layers);
    doc_spec wide = layers;
    wide.version = 2;
    const QByteArray psbLayerData = tiffLayerData(wide);
    doc_spec clean = layers;
    doc_spec cleanChild = child;
    cleanChild.xmp = xmpPacket(0, 0).toStdString();
    clean.linked = {fixtures::embedded("uuid-logo", fixtures::build_document(cleanChild), "8BPB")};
    doc_spec picture = layers;
    const QByteArray png = pngFile(pngXmpChunk(xmpPacket(3, 4)));
    picture.linked = {fixtures::embedded("uuid-logo", std::vector<std::uint8_t>(png.begin(), png.end()), "png ")};

    const auto tiff = [](const QByteArray& data, bool packet = true, bool bigEndian = false, bool bigTiff = false,
                         bool privateBlock = false) {
        tiffShape s;
        s.layerData = data;
        if (!packet) s.packet.clear();
        s.bigEndian = bigEndian;
        s.bigTiff = bigTiff;
        s.privateBlock = privateBlock;
        return tiffFile(s);
    };
    const QString cleanedLog = QStringLiteral("嵌入对象已清理：Logo");
    QTest::newRow("deep: the smart object's history goes too")
        << tiff(layerData) << true << "done" << true << 11 << 1 << cleanedLog;
    QTest::newRow("plain: the layer data stays as it is") << tiff(layerData) << false << "done" << false << 5 << 0 << "";
    QTest::newRow("deep, BigTIFF, big-endian") << tiff(layerData, true, true, true) << true << "done" << true << 11 << 1
                                               << cleanedLog;
    QTest::newRow("deep, layer data with a PSB's wide lengths")
        << tiff(psbLayerData) << true << "done" << true << 11 << 1 << cleanedLog;
    QTest::newRow("deep, only the smart object holds history")
        << tiff(layerData, false) << true << "done" << true << 6 << 1 << cleanedLog;
    QTest::newRow("plain, only the smart object holds history")
        << tiff(layerData, false) << false << "unchanged" << false << 0 << 0 << "";
    QTest::newRow("deep, a smart object without history") << tiff(tiffLayerData(clean), false) << true << "unchanged"
                                                          << false << 0 << 0 << "";
    // A PSD with history placed inside the PSB: both are cleaned, from the inside out.
    doc_spec nested = layers;
    doc_spec middle = child;
    doc_spec innermost;
    innermost.xmp = xmpPacket(0, 2).toStdString();
    middle.layers = {fixtures::smart("Deeper", "uuid-deeper")};
    middle.linked = {fixtures::embedded("uuid-deeper", fixtures::build_document(innermost))};
    nested.linked = {fixtures::embedded("uuid-logo", fixtures::build_document(middle), "8BPB")};
    QTest::newRow("deep, a smart object inside the smart object")
        << tiff(tiffLayerData(nested)) << true << "done" << true << 13 << 2 << cleanedLog;
    // Only embedded Photoshop documents are opened.
    QTest::newRow("deep, an embedded PNG with history is not opened")
        << tiff(tiffLayerData(picture)) << true << "done" << false << 5 << 0 << "";
    // A block that may hold offsets of its own after the layer data: it is rewritten in place.
    QTest::newRow("deep, private block after the layer data")
        << tiff(layerData, false, false, false, true) << true << "in place" << true << 6 << 1 << cleanedLog;

    // Layer data that cannot be read exactly is kept, said so; the packet is still cleaned.
    const QString keptLog = QStringLiteral("37724");
    QByteArray unsigned_ = layerData;
    unsigned_[0] = 'a';
    QTest::newRow("deep, layer data without its signature text")
        << tiff(unsigned_) << true << "done" << false << 5 << 0 << keptLog;
    QByteArray pastEnd = layerData;
    pastEnd.replace(36 + 8, 4, be32(std::uint32_t(layerData.size())));  // the "Layr" block's length
    QTest::newRow("deep, a block that runs past the end of the layer data")
        << tiff(pastEnd) << true << "done" << false << 5 << 0 << keptLog;
    QTest::newRow("deep, bytes after the last block") << tiff(layerData + "not a block at all") << true << "done"
                                                      << false << 5 << 0 << keptLog;
    QByteArray badRecords = layerData;
    badRecords.replace(36 + 12, 2, QByteArray("\x7f\xff", 2));  // more layers than the block holds
    QTest::newRow("deep, layer records that cannot be read")
        << tiff(badRecords) << true << "done" << false << 5 << 0 << keptLog;
}

// With deep, the embedded Photoshop documents in the layer data are cleaned as a document's own:
// the scan and the run agree, only the layer data and the packet change (the layer records not at
// all), and a deep second run finds nothing. Layer data that cannot be cleaned safely stays.
void TestTiff::layerData() {
    QFETCH(QByteArray, bytes);
    QFETCH(bool, deep);
    QFETCH(QString, expected);
    QFETCH(bool, cleaned);
    QFETCH(int, history);
    QFETCH(int, embedded);
    QFETCH(QString, log);
    QTemporaryDir dir;
    const QString path = dir.path() + "/layers.tif";
    writeFile(path, bytes);
    const slim::scan_result scan = slim::scan_file(path.toStdString(), deep);
    QCOMPARE(scan.history_entries, history);
    QCOMPARE(scan.embedded, embedded);
    QStringList logs;
    const slim::report_fn report = [&](const slim::record& r) {
        if (r.kind == slim::ReportKind::Log) logs << QString::fromStdString(r.fields.at(0));
    };
    slim::process_result result;
    try {
        result = slim::process_file(path.toStdString(), deep, report);
    } catch (...) {
        QFAIL(slim::describe_failure(std::current_exception()).what());
    }
    if (!log.isEmpty()) QVERIFY2(logs.filter(log).size() == 1, qPrintable(logs.join('\n')));
    const QByteArray after = readAll(path);
    if (expected == QLatin1String("unchanged")) {
        QVERIFY(result.nothing_to_remove);
        QCOMPARE(after, bytes);
        return;
    }
    QVERIFY(!result.nothing_to_remove);
    QCOMPARE(result.bytes_saved, scan.bytes_removable);
    QCOMPARE(result.modifications, scan.removed + scan.embedded);
    if (expected == QLatin1String("in place")) QCOMPARE(after.size(), bytes.size());
    else QVERIFY(after.size() < bytes.size());

    const walked a = walk(bytes);
    const walked b = walk(after);
    QVERIFY2(a.error.isEmpty() && b.error.isEmpty(), qPrintable(a.error + b.error));
    const auto withoutLayerData = [](QStringList entries) {
        entries.erase(std::remove_if(entries.begin(), entries.end(),
                                     [](const QString& e) { return e.contains(QLatin1String(" tag 37724 ")); }),
                      entries.end());
        return entries;
    };
    QCOMPARE(withoutLayerData(b.entries), withoutLayerData(a.entries));
    for (const QByteArray& packet : b.packets) QVERIFY(!holdsRemovedProperties(packet));
    QCOMPARE(b.layerData.size(), 1);
    const QByteArray& was = a.layerData.at(0);
    const QByteArray& now = b.layerData.at(0);
    if (!cleaned) {
        QCOMPARE(now, was);
    } else {
        QVERIFY(now.size() < was.size());
        QVERIFY(!holdsRemovedProperties(now));
        // Everything before the linked files (the signature text and the layer records) as it was.
        const qsizetype links = was.indexOf("8BIMlnk2");
        QVERIFY(links > 0);
        QCOMPARE(now.left(links), was.left(links));
    }
    if (deep) checkSecondRunLeavesItAlone(path, true);
}

QTEST_GUILESS_MAIN(TestTiff)
#include "tst_tiff.moc"
