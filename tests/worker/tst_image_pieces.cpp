// PNG and JPEG files slimmed from a source, as a run slims them: the reading stays with the chunk
// or segment headers, the XMP and (JPEG) the file's last bytes, wherever its end-of-image marker
// lies in them; the pieces make exactly the file the whole-file edit makes, and the written
// file's check catches a changed byte of the image data that was never read.
#include "image_fixtures.h"

#include "base/failure.h"
#include "container/pieces.h"
#include "jpeg/jpeg.h"
#include "png/png.h"

#include <QTest>

#include <cstring>
#include <vector>

using namespace image_fixtures;

namespace {

// A file in memory that counts the bytes read from it, and is not taken for memory by the readers
// (as a file on disk is not).
class counting_source final : public psd::source {
public:
    explicit counting_source(const std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}
    std::uint64_t size() const override { return bytes_.size(); }
    std::uint64_t read_bytes = 0;

protected:
    void read_unchecked(std::uint64_t offset, void* dst, std::size_t n) const override {
        std::memcpy(dst, bytes_.data() + offset, n);
        const_cast<counting_source*>(this)->read_bytes += n;
    }

private:
    const std::vector<std::uint8_t>& bytes_;
};

std::vector<std::uint8_t> bytesOf(const QByteArray& a) { return {a.begin(), a.end()}; }

// Image data without 0xFF: what a JPEG scan holds between its markers, and PNG chunk data.
QByteArray imageData(int size) {
    QByteArray out(size, '\0');
    for (int i = 0; i < size; ++i) out[i] = char(i * 7 % 251);
    return out;
}

QByteArray bigPng(const QByteArray& packet, int chunks, int chunkSize) {
    QByteArray ihdr = be32(64) + be32(64);
    ihdr += QByteArray("\x08\x00\x00\x00\x00", 5);
    QByteArray out = pngSignature() + pngChunk("IHDR", ihdr) + pngXmpChunk(packet);
    const QByteArray data = imageData(chunkSize);
    for (int i = 0; i < chunks; ++i) out += pngChunk("IDAT", data);
    return out + pngChunk("IEND", QByteArray());
}

QByteArray bigJpeg(const QByteArray& packet, int scanBytes, const QByteArray& trailer) {
    QByteArray out("\xff\xd8", 2);
    out += jpegSegment(0xe0, QByteArray("JFIF\0\1\1\0\0\1\0\1\0\0", 14));
    out += jpegMainXmp(packet);
    out += jpegSegment(0xdb, QByteArray(65, '\x10'));
    out += jpegSegment(0xc0, QByteArray("\x08\x00\x02\x00\x02\x01\x01\x11\x00", 9));
    out += jpegSegment(0xda, QByteArray("\x01\x01\x00\x00\x3f\x00", 6));
    out += imageData(scanBytes / 2) + QByteArray("\xff\x00\xff\xd3", 4) + imageData(scanBytes - scanBytes / 2);
    return out + QByteArray("\xff\xd9", 2) + trailer;
}

// A JPEG as above whose end-of-image marker ends at `markerEnd` bytes past a multiple of 4096 (1:
// its second byte starts a page), followed by trailer.
QByteArray jpegWithMarkerEndAt(const QByteArray& packet, int markerEnd, const QByteArray& trailer) {
    const int scanBytes = 4 << 20;
    const int shortBy = int((markerEnd - bigJpeg(packet, scanBytes, "").size()) % 4096 + 4096) % 4096;
    return bigJpeg(packet, scanBytes + shortBy, trailer);
}

}  // namespace

class TestImagePieces : public QObject {
    Q_OBJECT

private slots:
    void slimmedAsPieces_data();
    void slimmedAsPieces();
};

void TestImagePieces::slimmedAsPieces_data() {
    QTest::addColumn<bool>("isPng");
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<qint64>("mostRead");  // bytes the edit may read; -1: the whole file
    const QByteArray packet = xmpPacket(40, 10);
    const qint64 small = packet.size() + 128 * 1024;
    QTest::newRow("PNG, 512 image chunks") << true << bigPng(packet, 512, 8192) << small;
    QTest::newRow("PNG, image chunks of 64 KiB") << true << bigPng(packet, 64, 65536) << small;
    QTest::newRow("JPEG ending with its end-of-image marker") << false << bigJpeg(packet, 4 << 20, "") << small;
    QTest::newRow("JPEG with a short trailer") << false << bigJpeg(packet, 4 << 20, "trailer") << small;
    // The marker is looked for in the file's last page first, then in its last 64 KiB: found by
    // the second look where it straddles the last page's start or a trailer fills that page.
    QTest::newRow("JPEG whose end-of-image marker straddles its last page's start")
        << false << jpegWithMarkerEndAt(packet, 1, "trailer") << small;
    QTest::newRow("JPEG with a trailer of 10 KiB") << false << bigJpeg(packet, 4 << 20, imageData(10 << 10)) << small;
    QTest::newRow("JPEG ending with its end-of-image marker at a page's end")
        << false << jpegWithMarkerEndAt(packet, 0, "") << small;
    // Where the file does not end near its end-of-image marker, its scan data is read for the markers.
    QTest::newRow("JPEG with a trailer of 100 KiB") << false << bigJpeg(packet, 4 << 20, imageData(100 << 10))
                                                    << qint64(-1);
}

void TestImagePieces::slimmedAsPieces() {
    QFETCH(bool, isPng);
    QFETCH(QByteArray, file);
    QFETCH(qint64, mostRead);
    const std::vector<std::uint8_t> original = bytesOf(file);
    counting_source source(original);
    const formats::image_edit edit = isPng ? formats::png::slim(source) : formats::jpeg::slim(source);
    QVERIFY(edit.removed > 0);
    if (mostRead >= 0) QVERIFY2(qint64(source.read_bytes) <= mostRead, QByteArray::number(qint64(source.read_bytes)));
    else QVERIFY(source.read_bytes >= original.size() / 2);

    // The pieces make the file the whole-file edit makes.
    formats::image_edit whole = isPng ? formats::png::slim(original) : formats::jpeg::slim(original);
    std::vector<std::uint8_t> written;
    for (const formats::piece& p : edit.pieces) {
        if (p.copied) written.insert(written.end(), original.begin() + qsizetype(p.from),
                                     original.begin() + qsizetype(p.from + p.size));
        else written.insert(written.end(), p.literal.begin(), p.literal.end());
    }
    QVERIFY(written == whole.bytes);

    const auto check = [&](const std::vector<std::uint8_t>& bytes) {
        const formats::view_source a(original);
        const formats::view_source b(bytes);
        if (isPng) formats::png::verify(a, edit, b);
        else formats::jpeg::verify(a, edit, b);
    };
    check(written);
    // A byte of the image data changed on the way: the check compares what it never parsed.
    std::vector<std::uint8_t> damaged = written;
    damaged[damaged.size() - (isPng ? 5000 : 3000)] ^= 0x01;
    try {
        check(damaged);
        QFAIL("a changed byte of the image data passed the check");
    } catch (const slim::failure& f) {
        QCOMPARE(int(f.kind()), int(slim::failure_kind::verify));
    }
}

QTEST_GUILESS_MAIN(TestImagePieces)
#include "tst_image_pieces.moc"
