// PNG and JPEG files slimmed from a source, as a run slims them: the reading stays with the chunk
// or segment headers, the XMP and (JPEG) the file's last bytes, wherever its end-of-image marker
// lies in them; the pieces make exactly the file the whole-file edit makes, and the written
// file's check catches a changed byte of the image data that was never read.
#include "image_fixtures.h"

#include "base/failure.h"
#include "container/header_walk.h"
#include "container/pieces.h"
#include "jpeg/jpeg.h"
#include "png/png.h"
#include "psd/file_io.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#if defined(Q_OS_LINUX)
#include <fcntl.h>
#include <unistd.h>
#endif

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

// A file on disk that records the pages it is asked to read ahead (and asks the system for them).
class hint_recording_source final : public psd::source {
public:
    explicit hint_recording_source(std::shared_ptr<const psd::source> file) : file_(std::move(file)) {}
    std::uint64_t size() const override { return file_->size(); }
    int file_descriptor() const override { return file_->file_descriptor(); }
    std::uint64_t file_offset(std::uint64_t offset) const override { return file_->file_offset(offset); }
    void will_need(std::uint64_t offset, std::uint64_t length) const override {
        hints.emplace_back(offset, length);
        file_->will_need(offset, length);
    }
    mutable std::vector<std::pair<std::uint64_t, std::uint64_t>> hints;

protected:
    void read_unchecked(std::uint64_t offset, void* dst, std::size_t n) const override { file_->read(offset, dst, n); }

private:
    std::shared_ptr<const psd::source> file_;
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

// A PNG whose image chunks have the given sizes, and the offsets of their headers (and of IEND's).
QByteArray pngOfChunks(const QByteArray& packet, const std::vector<int>& sizes, std::vector<std::uint64_t>& headers) {
    QByteArray ihdr = be32(64) + be32(64);
    ihdr += QByteArray("\x08\x00\x00\x00\x00", 5);
    QByteArray out = pngSignature() + pngChunk("IHDR", ihdr) + pngXmpChunk(packet);
    int largest = 0;
    for (int size : sizes) largest = std::max(largest, size);
    const QByteArray data = imageData(largest);
    for (int size : sizes) {
        headers.push_back(std::uint64_t(out.size()));
        out += pngChunk("IDAT", data.left(size));
    }
    headers.push_back(std::uint64_t(out.size()));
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
    void coldChunkWalkAsksAhead_data();
    void coldChunkWalkAsksAhead();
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

void TestImagePieces::coldChunkWalkAsksAhead_data() {
    QTest::addColumn<std::vector<int>>("sizes");  // of the image chunks, in order
    // 1: chunks of one size follow each other, and their headers are asked for; 0: nothing is
    // asked for; -1: either (the headers lie in pages one after the other, which the system reads
    // ahead by itself, so that the walk may never find one missing)
    QTest::addColumn<int>("asks");
    QTest::addColumn<int>("runs");  // of chunks of one size
    const auto repeat = [](int size, int count) { return std::vector<int>(std::size_t(count), size); };
    QTest::newRow("chunks of 64 KiB") << repeat(65536, 300) << 1 << 1;
    // Read in batches, these headers may all come in without one read finding its page missing.
    QTest::newRow("chunks of 8 KiB") << repeat(8192, 1500) << -1 << 1;
    QTest::newRow("chunks smaller than a page") << repeat(1000, 3000) << -1 << 1;
    std::vector<int> twoRuns = repeat(65536, 150);
    const std::vector<int> second = repeat(20000, 400);
    twoRuns.insert(twoRuns.end(), second.begin(), second.end());
    QTest::newRow("a run of one size, then of another") << twoRuns << 1 << 2;
    std::vector<int> varied;
    for (int i = 0; i < 600; ++i) varied.push_back(30000 + (i * 7919) % 20000);
    QTest::newRow("chunks of varied sizes") << varied << 0 << 600;
}

// A PNG that is not in the system's cache: once its image chunks are seen to follow each other at
// one stride, the pages of the next headers are asked for ahead of the walk, each page once, and
// only where a header lies; the same file in the cache is walked without asking for anything.
void TestImagePieces::coldChunkWalkAsksAhead() {
#if !defined(Q_OS_LINUX)
    QSKIP("the system's cache is dropped for one file on Linux only");
#else
    QFETCH(std::vector<int>, sizes);
    QFETCH(int, asks);
    QFETCH(int, runs);
    std::vector<std::uint64_t> headers;
    const QByteArray png = pngOfChunks(xmpPacket(40, 10), sizes, headers);
    const std::vector<std::uint8_t> bytes = bytesOf(png);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("cold.png");
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(png), qint64(png.size()));
        QVERIFY(f.flush());
        QCOMPARE(::fsync(f.handle()), 0);
        QCOMPARE(::posix_fadvise(f.handle(), 0, 0, POSIX_FADV_DONTNEED), 0);
    }
    const auto file = psd::open_file_source(path.toStdString());
    {
        std::uint8_t probe[8];
        const std::uint64_t middle = headers[headers.size() / 2];
        if (psd::file_io::read_at_probing(file->file_descriptor(), middle, probe, sizeof probe) ==
            psd::file_io::cache_state::cached)
            QSKIP("this file system keeps the file in memory");
    }

    hint_recording_source cold(file);
    const formats::image_edit edit = formats::png::slim(cold);
    QVERIFY(edit.removed > 0);
    const formats::image_edit expected = formats::png::slim(formats::view_source(bytes));
    const auto sameEdit = [&](const formats::image_edit& e) {
        if (e.pieces.size() != expected.pieces.size()) return false;
        for (std::size_t i = 0; i < e.pieces.size(); ++i)
            if (e.pieces[i].from != expected.pieces[i].from || e.pieces[i].size != expected.pieces[i].size ||
                e.pieces[i].literal != expected.pieces[i].literal)
                return false;
        return true;
    };
    QVERIFY(sameEdit(edit));

    constexpr std::uint64_t page = 4096;
    std::set<std::uint64_t> headerPages;
    for (std::uint64_t h : headers) headerPages.insert(h / page);
    // Where a header lies, and no page twice, but for the predictions past the end of a run of one
    // size (at most as many as are asked ahead), which the next run may ask for again.
    std::set<std::uint64_t> asked;
    std::size_t wasted = 0;
    std::size_t twice = 0;
    for (const auto& [offset, length] : cold.hints) {
        QVERIFY(length > 0 && offset + length <= bytes.size());
        const auto header = std::find_if(headers.begin(), headers.end(), [&](std::uint64_t h) {
            return h < offset + length && offset < h + 8;
        });
        if (header == headers.end()) ++wasted;
        for (std::uint64_t p = offset / page; p <= (offset + length - 1) / page; ++p)
            if (!asked.insert(p).second) ++twice;
    }
    QVERIFY2(wasted <= std::size_t(runs - 1) * formats::header_walk::ahead, QByteArray::number(qint64(wasted)));
    QVERIFY2(twice <= std::size_t(runs - 1) * formats::header_walk::ahead, QByteArray::number(qint64(twice)));
    if (asks == 1) {
        // From the first header asked for on (the system may have read the first ones ahead by
        // itself), every header is asked for before it is read, but for the first of a new run.
        QVERIFY(!asked.empty());
        std::size_t missed = 0;
        bool started = false;
        for (std::size_t i = 0; i + 1 < headers.size(); ++i) {
            const bool hinted = asked.count(headers[i] / page) || asked.count((headers[i] + 7) / page);
            started = started || hinted;
            if (started && !hinted) ++missed;
        }
        QVERIFY2(missed <= std::size_t(runs - 1) * 3, QByteArray::number(qint64(missed)));
    } else if (asks == 0) {
        QVERIFY(cold.hints.empty());
    }

    // In the cache now (the whole file read): nothing is asked for.
    std::vector<std::uint8_t> whole(bytes.size());
    file->read(0, whole.data(), whole.size());
    hint_recording_source warm(file);
    QVERIFY(sameEdit(formats::png::slim(warm)));
    QCOMPARE(warm.hints.size(), std::size_t(0));
#endif
}

QTEST_GUILESS_MAIN(TestImagePieces)
#include "tst_image_pieces.moc"
