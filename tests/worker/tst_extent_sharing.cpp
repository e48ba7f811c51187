// Slimming on file systems that share extents (XFS with reflink, btrfs), each on a small
// loop-mounted image, against the same slimming on ext4: a large document comes out as it does on
// ext4 apart from white space inside its XMP wrappers and shares its bulk with the original; a
// small document, and every document on ext4, is copied as before. A large TIFF, PNG and JPEG
// share their image data the same way, and their check reads back what is not shared.
//
// Needs Linux, root (to mount) and the file systems' mkfs tools; skips with a message otherwise.
#include "image_fixtures.h"
#include "psd_builder.h"
#include "tiff_builder.h"
#include "worker_test_files.h"

#include "container/pieces.h"
#include "jpeg/jpeg.h"
#include "png/png.h"
#include "psd/document.h"
#include "tiff/tiff.h"
#include "slim/bulk_sharing.h"
#include "base/failure.h"
#include "slim/process_file.h"
#include "xmp/xmp.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <map>
#include <memory>

#if defined(__linux__)
#include <fcntl.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/statvfs.h>
#include <unistd.h>
#endif

namespace {

using worker_test::entries;

bool run(const QString& program, const QStringList& arguments, QString* output = nullptr) {
    QProcess p;
    p.start(program, arguments);
    const bool ok = p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (output) *output = QString::fromLocal8Bit(p.readAllStandardOutput() + p.readAllStandardError()).trimmed();
    return ok;
}

// A file system in a sparse image file, mounted through a loop device while the object lives.
class loop_mount {
public:
    loop_mount(const QString& folder, const QString& type, int mib) : type_(type) {
        image_ = folder + "/" + type + ".img";
        point_ = folder + "/" + type;
        const QString mkfs = QStandardPaths::findExecutable("mkfs." + type);
        if (mkfs.isEmpty()) {
            problem_ = "mkfs." + type + " is missing";
            return;
        }
        QFile image(image_);
        if (!image.open(QIODevice::WriteOnly) || !image.resize(qint64(mib) << 20)) {
            problem_ = "cannot create the image file";
            return;
        }
        image.close();
        QStringList options = {"-q"};
        if (type == "xfs") options << "-f" << "-m" << "reflink=1";
        else if (type == "btrfs") options << "-f";
        else options << "-F";
        QString output;
        if (!run(mkfs, options << image_, &output)) {
            problem_ = "mkfs." + type + " failed: " + output;
            return;
        }
        QDir().mkpath(point_);
        if (!run("mount", {"-o", "loop", image_, point_}, &output)) {
            problem_ = "mounting " + type + " is not permitted here: " + output;
            return;
        }
        mounted_ = true;
    }
    ~loop_mount() {
        if (mounted_ && !run("umount", {point_})) run("umount", {"-l", point_});
        QFile::remove(image_);
    }
    loop_mount(const loop_mount&) = delete;
    loop_mount& operator=(const loop_mount&) = delete;

    bool mounted() const { return mounted_; }
    QString problem() const { return problem_; }
    QString path() const { return point_; }

private:
    QString type_, image_, point_, problem_;
    bool mounted_ = false;
};

std::uint64_t block_size_of(const QString& folder) {
#if defined(__linux__)
    struct statvfs fs;
    if (::statvfs(QFile::encodeName(folder).constData(), &fs) == 0) return fs.f_bsize;
#endif
    return 0;
}

struct extent {
    std::uint64_t logical, physical, length;
    bool shared;
};

// The file's extents as FIEMAP reports them, after flushing its delayed allocations.
std::vector<extent> extents_of(const QString& path) {
    std::vector<extent> out;
#if defined(__linux__)
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    if (fd < 0) return out;
    constexpr unsigned count = 512;
    std::vector<char> buffer(sizeof(fiemap) + count * sizeof(fiemap_extent));
    std::uint64_t start = 0;
    for (;;) {
        auto* map = reinterpret_cast<fiemap*>(buffer.data());
        *map = fiemap{};
        map->fm_start = start;
        map->fm_length = FIEMAP_MAX_OFFSET - start;
        map->fm_flags = FIEMAP_FLAG_SYNC;
        map->fm_extent_count = count;
        if (::ioctl(fd, FS_IOC_FIEMAP, map) != 0 || map->fm_mapped_extents == 0) break;
        bool last = false;
        for (unsigned i = 0; i < map->fm_mapped_extents; ++i) {
            const fiemap_extent& e = map->fm_extents[i];
            out.push_back({e.fe_logical, e.fe_physical, e.fe_length, (e.fe_flags & FIEMAP_EXTENT_SHARED) != 0});
            start = e.fe_logical + e.fe_length;
            last = last || (e.fe_flags & FIEMAP_EXTENT_LAST);
        }
        if (last) break;
    }
    ::close(fd);
#else
    (void)path;
#endif
    return out;
}

// Bytes of `path` that lie in extents marked shared and that `other` maps to the same place on
// disk (at any offset).
std::uint64_t bytes_shared_with(const QString& path, const QString& other) {
    std::map<std::uint64_t, std::uint64_t> theirs;  // physical start -> end
    for (const extent& e : extents_of(other)) theirs[e.physical] = e.physical + e.length;
    std::uint64_t total = 0;
    for (const extent& e : extents_of(path)) {
        if (!e.shared) continue;
        for (const auto& [begin, end] : theirs) {
            const std::uint64_t from = std::max(begin, e.physical);
            const std::uint64_t to = std::min(end, e.physical + e.length);
            if (from < to) total += to - from;
        }
    }
    return total;
}

std::uint64_t bytes_marked_shared(const QString& path) {
    std::uint64_t total = 0;
    for (const extent& e : extents_of(path))
        if (e.shared) total += e.length;
    return total;
}

fixtures::layer_spec smart_layer(const std::string& id) {
    fixtures::layer_spec l;
    l.name = "Placed " + id;
    l.kind = fixtures::layer_spec::kind::smart;
    l.smart_id = id;
    return l;
}

// A PSB with a bloated packet, a smart object embedding a PSD with a bloated packet of its own,
// and image data of image_bytes after both.
fixtures::doc_spec document_spec(std::uint64_t image_bytes, bool wrapped) {
    fixtures::xmp_spec inner_xmp;
    inner_xmp.ancestors = 300;
    inner_xmp.history = 7;
    fixtures::doc_spec inner;
    inner.xmp = fixtures::xmp_packet(inner_xmp);
    inner.layers = {fixtures::layer_spec{}};
    inner.image_data_bytes = 3000;

    fixtures::xmp_spec xmp;
    xmp.ancestors = 1234;
    xmp.history = 20;
    xmp.wrap_xpacket = wrapped;
    fixtures::doc_spec desc;
    desc.version = 2;
    desc.xmp = fixtures::xmp_packet(xmp);
    desc.layers = {smart_layer("uuid-inner"), fixtures::layer_spec{}};
    fixtures::linked_spec embedded;
    embedded.id = "uuid-inner";
    embedded.data = fixtures::build_document(inner);
    desc.linked = {embedded};
    desc.image_data_bytes = image_bytes;
    return desc;
}

// The document with the white space before every XMP trailer removed, at every depth.
void strip_padding(psd::document& doc) {
    if (const auto xmp = doc.resource_data(slim::xmp_resource_id)) {
        psd::bytes data = *xmp;
        const std::string text(data.begin(), data.end());
        const std::size_t trailer = text.rfind("<?xpacket end=");
        if (trailer != std::string::npos) {
            std::size_t from = trailer;
            while (from > 0 && std::string(" \t\r\n").find(text[from - 1]) != std::string::npos) --from;
            data.erase(data.begin() + std::ptrdiff_t(from), data.begin() + std::ptrdiff_t(trailer));
            if (data.size() != xmp->size()) doc.set_resource_data(slim::xmp_resource_id, data);
        }
    }
    for (const psd::linked_file& entry : doc.linked_files()) {
        if (!entry.embedded() || !entry.is_photoshop) continue;
        std::unique_ptr<psd::document> child = doc.open_linked(entry.id);
        strip_padding(*child);
        if (child->modified()) doc.set_linked_document(entry.id, *child);
    }
}

QByteArray without_padding(const QString& path) {
    auto doc = psd::document::open_file(path.toStdString());
    strip_padding(*doc);
    const psd::bytes out = doc->save_bytes();
    return QByteArray(reinterpret_cast<const char*>(out.data()), qsizetype(out.size()));
}

// Slims a document deep; a failure is the test's (an exception would end the whole run and leave
// the images mounted).
// Keeps the source's data alive under a second name after the worker has replaced it, so that
// sharing can be seen afterwards. A hard link would do that, but the worker refuses documents with
// more than one name; a clone of the whole file shares the same extents where the file system can,
// and elsewhere a plain copy shares nothing, as the copy path expects.
bool keep_source(const QString& path, const QString& original) {
#if !defined(__linux__)
    return QFile::copy(path, original);
#else
    const int in = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    const int out = ::open(QFile::encodeName(original).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (out < 0) {
        ::close(in);
        return false;
    }
    const bool cloned = ::ioctl(out, FICLONE, in) == 0;
    ::close(in);
    ::close(out);
    if (cloned) return true;
    return QFile::remove(original) && QFile::copy(path, original);
#endif
}

// A TIFF with a bloated packet before image_bytes of image data in four strips.
std::string tiff_file(std::uint64_t image_bytes) {
    using fixtures::tiff_builder;
    tiff_builder t;
    const int ifd = t.directory();
    t.numbers(ifd, 256, tiff_builder::long_type, {image_bytes / 1024});
    t.numbers(ifd, 257, tiff_builder::short_type, {1024});
    t.numbers(ifd, 258, tiff_builder::short_type, {8});
    t.numbers(ifd, 262, tiff_builder::short_type, {1});
    fixtures::xmp_spec xmp;
    xmp.ancestors = 1234;
    xmp.history = 20;
    t.bytes(ifd, 700, tiff_builder::byte_type, fixtures::xmp_packet(xmp));
    std::vector<std::string> strips(4, std::string(std::size_t(image_bytes / 4), '\0'));
    for (std::size_t k = 0; k < strips.size(); ++k)
        for (std::size_t i = 0; i < strips[k].size(); ++i) strips[k][i] = char((i * 7 + k) % 251);
    t.strips(ifd, strips);
    return t.build();
}

// A PNG (image data in chunks of 64 KiB) or a JPEG (one scan) with the same bloated packet before
// image_bytes of image data, which holds no 0xFF.
std::string png_or_jpeg_file(const QString& format, std::uint64_t image_bytes) {
    using namespace image_fixtures;
    const QByteArray packet = xmpPacket(400, 20);  // one JPEG segment holds it
    QByteArray data(64 << 10, '\0');
    for (int i = 0; i < data.size(); ++i) data[i] = char(i * 7 % 251);
    QByteArray out;
    out.reserve(qsizetype(image_bytes) + (1 << 20));
    if (format == "png") {
        QByteArray ihdr = be32(4096) + be32(std::uint32_t(image_bytes / 4096));
        ihdr += QByteArray("\x08\x00\x00\x00\x00", 5);
        out = pngSignature() + pngChunk("IHDR", ihdr) + pngXmpChunk(packet);
        const QByteArray chunk = pngChunk("IDAT", data);
        for (std::uint64_t done = 0; done < image_bytes; done += std::uint64_t(data.size())) out += chunk;
        out += pngChunk("IEND", QByteArray());
    } else {
        out = QByteArray("\xff\xd8", 2) + jpegSegment(0xe0, QByteArray("JFIF\0\1\1\0\0\1\0\1\0\0", 14)) +
              jpegMainXmp(packet) + jpegSegment(0xdb, QByteArray(65, '\x10')) +
              jpegSegment(0xc0, QByteArray("\x08\x00\x02\x00\x02\x01\x01\x11\x00", 9)) +
              jpegSegment(0xda, QByteArray("\x01\x01\x00\x00\x3f\x00", 6));
        for (std::uint64_t done = 0; done < image_bytes; done += std::uint64_t(data.size())) out += data;
        out += QByteArray("\xff\xd9", 2);
    }
    return out.toStdString();
}

// What the in-memory writer makes of a file of the format, with the block where the file shares.
std::vector<std::uint8_t> slimmed_in_memory(const QString& format, const std::string& file, std::uint64_t block) {
    const std::vector<std::uint8_t> bytes(file.begin(), file.end());
    if (format == "tiff") return formats::tiff::slim(bytes, false, {}, block).bytes;
    const formats::view_source source(bytes);
    formats::image_edit edit = format == "png" ? formats::png::slim(source, block) : formats::jpeg::slim(source, block);
    formats::pieces_to_bytes(edit, bytes);
    return edit.bytes;
}

// The system's files, with one byte of each new file changed once it is written, before it is
// flushed and read back: in a shared block, the new file then has a block of its own there.
class changing_files : public slim::file_layer {
public:
    explicit changing_files(std::uint64_t at) : at_(at) {}

    class changed_output : public slim::output_file {
    public:
        changed_output(std::unique_ptr<slim::output_file> inner, std::string path, std::uint64_t at)
            : inner_(std::move(inner)), path_(std::move(path)), at_(at) {}
        void write(const std::uint8_t* d, std::size_t n) override { inner_->write(d, n); }
        bool copy_range(int fd, std::uint64_t off, std::uint64_t n) override { return inner_->copy_range(fd, off, n); }
        void share_extents(std::uint64_t block) override { inner_->share_extents(block); }
        void commit() override {
            start_commit();
            finish_commit();
        }
        void start_commit() override {
            inner_->start_commit();
            QFile f(QString::fromStdString(path_));
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.seek(qint64(at_)));
            char c = 0;
            QVERIFY(f.getChar(&c));
            QVERIFY(f.seek(qint64(at_)));
            QVERIFY(f.putChar(char(c ^ 1)));
        }
        void finish_commit() override { inner_->finish_commit(); }

    private:
        std::unique_ptr<slim::output_file> inner_;
        std::string path_;
        std::uint64_t at_;
    };
    std::unique_ptr<slim::output_file> open_output(const std::string& path) override {
        return std::make_unique<changed_output>(file_layer::open_output(path), path, at_);
    }

private:
    std::uint64_t at_;
};

bool slim_deep(const QString& path, QString& problem) {
    try {
        slim::process_file(path.toStdString(), true, nullptr);
        return true;
    } catch (const std::exception& e) {
        problem = path + ": " + e.what();
        return false;
    }
}

}  // namespace

class tst_extent_sharing : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void largeDocumentSharesItsBulk_data();
    void largeDocumentSharesItsBulk();
    void smallDocumentIsCopied_data();
    void smallDocumentIsCopied();
    void largeImageSharesItsData_data();
    void largeImageSharesItsData();

private:
    // Slims a copy of the document on ext4: the plain copy path. Cached per description.
    QString reference(const QString& key, const fixtures::doc_spec& desc);
    loop_mount* mount_of(const QString& type);

    QTemporaryDir work;
    std::map<QString, std::unique_ptr<loop_mount>> mounts;
    std::map<QString, QString> references;
};

void tst_extent_sharing::initTestCase() {
#if !defined(__linux__)
    QSKIP("extent sharing is tested on Linux file systems only");
#else
    if (::geteuid() != 0) QSKIP("mounting file system images needs root");
    QVERIFY(work.isValid());
    // Sparse images, as small as each mkfs allows with room for the documents (ext4 holds the
    // reference results as well).
    const std::map<QString, int> mib = {{"ext4", 512}, {"xfs", 320}, {"btrfs", 256}};
    for (const auto& [type, size] : mib) mounts[type] = std::make_unique<loop_mount>(work.path(), type, size);
    if (!mounts["ext4"]->mounted()) QSKIP(qPrintable(mounts["ext4"]->problem()));
#endif
}

void tst_extent_sharing::cleanupTestCase() { mounts.clear(); }

loop_mount* tst_extent_sharing::mount_of(const QString& type) {
    loop_mount* m = mounts.at(type).get();
    return m->mounted() ? m : nullptr;
}

QString tst_extent_sharing::reference(const QString& key, const fixtures::doc_spec& desc) {
    auto known = references.find(key);
    if (known != references.end()) return known->second;
    const QString path = mount_of("ext4")->path() + "/" + key + ".psb";
    fixtures::write_document(desc, path.toStdString());
    QString problem;
    if (!slim_deep(path, problem)) qWarning("%s", qPrintable(problem));
    references[key] = path;
    return path;
}

void tst_extent_sharing::largeDocumentSharesItsBulk_data() {
    QTest::addColumn<QString>("type");
    QTest::addColumn<bool>("wrapped");  // the top-level packet has an xpacket wrapper
    QTest::addColumn<bool>("shares");
    // Each row has a folder of its own: the worker finds out once per folder whether it shares.
    QTest::addColumn<QString>("subfolder");
    QTest::addColumn<QString>("name");
    const QString poster = QStringLiteral("Poster.psb");
    QTest::newRow("xfs") << "xfs" << true << true << "large" << poster;
    QTest::newRow("btrfs") << "btrfs" << true << true << "large" << poster;
    // Without a wrapper the top-level packet cannot be padded: everything after it is copied.
    QTest::newRow("xfs, top-level packet without wrapper") << "xfs" << false << false << "unwrapped" << poster;
    QTest::newRow("ext4") << "ext4" << true << false << "large" << poster;
    // Its temporary names are shortened to fit the folder's limit of 255 bytes, the probe's too.
    QTest::newRow("xfs, name near the folder's limit")
        << "xfs" << true << true << "long-name" << QString(240, QLatin1Char('n')) + ".psb";
}

void tst_extent_sharing::largeDocumentSharesItsBulk() {
    QFETCH(QString, type);
    QFETCH(bool, wrapped);
    QFETCH(bool, shares);
    QFETCH(QString, subfolder);
    QFETCH(QString, name);
    loop_mount* m = mount_of(type);
    if (!m) QSKIP(qPrintable(mounts.at(type)->problem()));

    const std::uint64_t image_bytes = slim::sharing_threshold;
    const fixtures::doc_spec desc = document_spec(image_bytes, wrapped);
    const QString expected = reference(wrapped ? "large" : "large-unwrapped", desc);

    const QString folder = m->path() + "/" + subfolder;
    QDir(folder).removeRecursively();
    QVERIFY(QDir().mkpath(folder));
    const QString path = folder + "/" + name;
    const QString original = folder + "/original.psb";  // keeps the source's data alive
    fixtures::write_document(desc, path.toStdString());
    QVERIFY(keep_source(path, original));
    const qint64 size_before = QFileInfo(path).size();

    QString problem;
    QVERIFY2(slim_deep(path, problem), qPrintable(problem));

    // The same document as on ext4, apart from white space right before the wrappers' trailers
    // (the source's own, kept, and the padding added for the blocks); on ext4 nothing is padded.
    const QByteArray written_plain = worker_test::readAll(expected);
    const QByteArray plain = without_padding(expected);
    QVERIFY(without_padding(path) == plain);
    const qint64 size_after = QFileInfo(path).size();
    if (shares) {
        const std::uint64_t block = block_size_of(folder);
        QCOMPARE(std::uint64_t(size_before - size_after) % block, std::uint64_t(0));
        QVERIFY(size_after < size_before);
        // The image data (all but the blocks before it and the last partial one) is the original's.
        QVERIFY2(bytes_shared_with(path, original) >= image_bytes - 2 * block,
                 qPrintable(QString::number(bytes_shared_with(path, original))));
    } else {
        if (type == "ext4") QCOMPARE(worker_test::readAll(path), written_plain);
        QCOMPARE(bytes_marked_shared(path), std::uint64_t(0));
    }
    // Neither the probe nor anything else is left behind.
    QCOMPARE(entries(folder), QStringList({name, "original.psb"}));
    QVERIFY(QDir(folder).removeRecursively());
}

void tst_extent_sharing::smallDocumentIsCopied_data() {
    QTest::addColumn<QString>("type");
    QTest::newRow("xfs") << "xfs";
    QTest::newRow("btrfs") << "btrfs";
}

void tst_extent_sharing::smallDocumentIsCopied() {
    QFETCH(QString, type);
    loop_mount* m = mount_of(type);
    if (!m) QSKIP(qPrintable(mounts.at(type)->problem()));

    const fixtures::doc_spec desc = document_spec(8 << 20, true);
    const QString expected = reference("small", desc);
    const QString folder = m->path() + "/small";
    QDir(folder).removeRecursively();
    QVERIFY(QDir().mkpath(folder));
    const QString path = folder + "/Poster.psb";
    const QString original = folder + "/original.psb";
    fixtures::write_document(desc, path.toStdString());
    QVERIFY(keep_source(path, original));
    // The copy path may still be cloned by the kernel where the edits happen to keep the
    // alignment; this document's do not.
    QVERIFY((QFileInfo(path).size() - QFileInfo(expected).size()) % 4096 != 0);

    QString problem;
    QVERIFY2(slim_deep(path, problem), qPrintable(problem));

    QCOMPARE(worker_test::readAll(path), worker_test::readAll(expected));
    QCOMPARE(bytes_marked_shared(path), std::uint64_t(0));
    QCOMPARE(entries(folder), QStringList({"Poster.psb", "original.psb"}));
    QVERIFY(QDir(folder).removeRecursively());
}

void tst_extent_sharing::largeImageSharesItsData_data() {
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("format");
    QTest::addColumn<bool>("shares");
    QTest::addColumn<bool>("changed");  // a byte of the new file's image data changed before the check
    for (const QString format : {"tiff", "png", "jpeg"}) {
        const QByteArray f = format.toLatin1();
        QTest::newRow(f + ", xfs") << "xfs" << format << true << false;
        QTest::newRow(f + ", btrfs") << "btrfs" << format << true << false;
        QTest::newRow(f + ", ext4") << "ext4" << format << false << false;
        // Blocks kept in the same place are not read back; one that is not is, and the run fails.
        QTest::newRow(f + ", xfs, a shared block changed before the check") << "xfs" << format << true << true;
        QTest::newRow(f + ", btrfs, a shared block changed before the check") << "btrfs" << format << true << true;
    }
}

void tst_extent_sharing::largeImageSharesItsData() {
    QFETCH(QString, type);
    QFETCH(QString, format);
    QFETCH(bool, shares);
    QFETCH(bool, changed);
    loop_mount* m = mount_of(type);
    if (!m) QSKIP(qPrintable(mounts.at(type)->problem()));

    const std::uint64_t image_bytes = slim::sharing_threshold;
    const std::string file = format == "tiff" ? tiff_file(image_bytes) : png_or_jpeg_file(format, image_bytes);
    const QString folder = m->path() + "/" + format;
    QDir(folder).removeRecursively();
    QVERIFY(QDir().mkpath(folder));
    const QString name = "Scan." + QString(format == "tiff" ? "tif" : format);
    const QString path = folder + "/" + name;
    const QString original = folder + "/original." + format;
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(file.data(), qint64(file.size())), qint64(file.size()));
    }
    QVERIFY(keep_source(path, original));

    if (changed) {
        changing_files files(file.size() / 2);
        QString kind;
        try {
            slim::process_file(path.toStdString(), false, nullptr, files);
        } catch (const slim::failure& f) {
            kind = f.kind_name();
        }
        QCOMPARE(kind, QStringLiteral("VerifyError"));
        QCOMPARE(worker_test::readAll(path), QByteArray::fromStdString(file));
    } else {
        QString problem;
        QVERIFY2(slim_deep(path, problem), qPrintable(problem));
        const std::uint64_t block = shares ? block_size_of(folder) : 0;
        const std::vector<std::uint8_t> expected = slimmed_in_memory(format, file, block);
        QVERIFY(worker_test::readAll(path) ==
                QByteArray(reinterpret_cast<const char*>(expected.data()), qsizetype(expected.size())));
        if (shares) {
            QCOMPARE(std::uint64_t(file.size() - expected.size()) % block, std::uint64_t(0));
            QVERIFY2(bytes_shared_with(path, original) >= image_bytes - 2 * block,
                     qPrintable(QString::number(bytes_shared_with(path, original))));
        } else {
            QCOMPARE(bytes_marked_shared(path), std::uint64_t(0));
        }
    }
    QCOMPARE(entries(folder), QStringList({name, "original." + format}));
    QVERIFY(QDir(folder).removeRecursively());
}

QTEST_GUILESS_MAIN(tst_extent_sharing)
#include "tst_extent_sharing.moc"
