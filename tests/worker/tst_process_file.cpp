// Slimming one document on disk: the records it reports, the files it leaves behind on success
// and after a failure at every step of the replacement.
#include "psd_builder.h"
#include "worker_test_files.h"

#include "psd/document.h"
#include "base/failure.h"
#include "slim/process_file.h"
#include "slim/scan_file.h"
#include "documents/signature.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#endif

namespace {

using worker_test::readAll;
using worker_test::writeAll;
using worker_test::entries;
constexpr auto Log = slim::ReportKind::Log;
constexpr auto Progress = slim::ReportKind::Progress;

fixtures::doc_spec posterSpec(int ancestors = 40) {
    fixtures::doc_spec desc;
    fixtures::xmp_spec xmp;
    xmp.ancestors = ancestors;
    xmp.history = 5;
    desc.xmp = fixtures::xmp_packet(xmp);
    fixtures::layer_spec background;
    background.name = "Background";
    fixtures::layer_spec group;
    group.name = "Titles";
    group.kind = fixtures::layer_spec::kind::group;
    fixtures::layer_spec title;
    title.name = "Title";
    title.opacity = 200;
    title.extra_blocks = {{"lspf", {0, 0, 0, 0}}};  // protection flags: still a pixel layer
    group.children.push_back(title);
    desc.layers = {group, background};
    return desc;
}

// The poster as a document that differs from it in one property of its structure but has the
// same size, so that its differing bytes can be put into the written file.
QByteArray posterChanged(const std::function<void(fixtures::doc_spec&, fixtures::layer_spec& group,
                                                   fixtures::layer_spec& title)>& change) {
    fixtures::doc_spec desc = posterSpec();
    change(desc, desc.layers[0], desc.layers[0].children[0]);
    const auto b = fixtures::build_document(desc);
    return QByteArray(reinterpret_cast<const char*>(b.data()), int(b.size()));
}

// A file layer that fails one chosen operation on one chosen path, and can tamper with the
// written temporary file to make the structure check fail.
class faulty_files : public slim::file_layer {
public:
    QString doc;
    QString op;                // operation that fails
    QString role;              // "doc", "backup" or "temp": the path (or rename source) it fails on
    int skip = 0;              // matching calls that still succeed before the failure
    int restoreFailures = 0;   // renames of the backup back to the document's name that fail
    // The written temporary file is made to read like this document: every byte in which it
    // differs from the poster is put in, at the same offset in the header and at the same
    // distance from the end everywhere else (the rewritten XMP packet lies in between).
    QByteArray tamperedLike;

    void check(const char* operation, const std::string& path) {
        const QString p = QString::fromStdString(path);
        const QString r = p == doc ? "doc" : p == doc + ".psdslim_backup" ? "backup"
                        : p.contains(".psdslim_") ? "temp" : "other";
        if (op != QLatin1String(operation) || r != role) return;
        if (skip-- == 0) throw psd::io_error(std::string("injected ") + operation + " failure");
    }

    std::uint64_t size(const std::string& p) override { check("size", p); return file_layer::size(p); }
    void create_new(const std::string& p) override { check("create_new", p); file_layer::create_new(p); }
    void remove(const std::string& p) override { check("remove", p); file_layer::remove(p); }
    void rename(const std::string& a, const std::string& b) override {
        if (QString::fromStdString(a) == doc + ".psdslim_backup" && restoreFailures > 0) {
            --restoreFailures;
            throw psd::io_error("injected restore failure");
        }
        check("rename", a);
        file_layer::rename(a, b);
    }
    void copy_permissions(const std::string& a, const std::string& b) override {
        check("copy_permissions", b);
        file_layer::copy_permissions(a, b);
    }
    void copy_owner_and_attributes(const std::string& a, const std::string& b) override {
        check("copy_owner_and_attributes", b);
        file_layer::copy_owner_and_attributes(a, b);
    }
    void sync_folder(const std::string& f) override {
        check("sync_folder", f);
        file_layer::sync_folder(f);
    }

    class wrapped_output : public slim::output_file {
    public:
        wrapped_output(faulty_files& owner, std::unique_ptr<slim::output_file> inner, std::string path)
            : owner_(owner), inner_(std::move(inner)), path_(std::move(path)) {}
        void write(const std::uint8_t* d, std::size_t n) override {
            owner_.check("write", path_);
            inner_->write(d, n);
        }
        bool copy_range(int fd, std::uint64_t off, std::uint64_t n) override {
            owner_.check("write", path_);
            return inner_->copy_range(fd, off, n);
        }
        void commit() override {
            start_commit();
            finish_commit();
        }
        // The real file's two halves, so that a flush that fails is only known after the check.
        void start_commit() override {
            inner_->start_commit();
            if (!owner_.tamperedLike.isEmpty()) owner_.tamper(QString::fromStdString(path_));
        }
        void finish_commit() override {
            owner_.check("commit", path_);
            inner_->finish_commit();
        }

    private:
        faulty_files& owner_;
        std::unique_ptr<slim::output_file> inner_;
        std::string path_;
    };
    void tamper(const QString& path) {
        const auto poster = fixtures::build_document(posterSpec());
        QVERIFY(tamperedLike.size() == int(poster.size()));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadWrite));
        const qint64 written = f.size();
        constexpr int header = 26;
        for (int i = 0; i < tamperedLike.size(); ++i) {
            if (tamperedLike[i] == char(poster[std::size_t(i)])) continue;
            QVERIFY(i < header || i >= tamperedLike.size() - written + header);
            QVERIFY(f.seek(i < header ? i : written - (tamperedLike.size() - i)));
            QCOMPARE(f.write(tamperedLike.constData() + i, 1), qint64(1));
        }
    }

    std::unique_ptr<slim::output_file> open_output(const std::string& p) override {
        check("open_output", p);
        return std::make_unique<wrapped_output>(*this, file_layer::open_output(p), p);
    }
};

}  // namespace

class TestProcessFile : public QObject {
    Q_OBJECT

private slots:
    void reportsStepsAndSlims();
    void keepsPermissionsAndReplacesLeftoverBackup();
    void nothingToRemoveLeavesTheDocumentUntouched_data();
    void nothingToRemoveLeavesTheDocumentUntouched();
    void scanFiguresAreWhatTheRunRemoves_data();
    void scanFiguresAreWhatTheRunRemoves();
    void names_data();
    void names();
    void longNames();
    void batchReadsEachFolderOnce();
    void folderFlushFailsOnlyItsDocuments();
    void folderMovedWhileDocumentsWait_data();
    void folderMovedWhileDocumentsWait();
    void foldersOfFinishedDocumentsAreLetGo();
    void documentSavedMeanwhileIsLeftAsSaved_data();
    void documentSavedMeanwhileIsLeftAsSaved();
    void failures_data();
    void failures();
    void failsCleanlyOnMissingAndForeignFiles();
    void takenTemporaryNameIsDrawnAgain();
};

void TestProcessFile::reportsStepsAndSlims() {
    QTemporaryDir dir;
    const QString path = dir.filePath("Poster.psd");
    writeAll(path, fixtures::build_document(posterSpec()));
    const qint64 before = QFileInfo(path).size();

    std::vector<slim::record> records;
    const auto result = slim::process_file(path.toStdString(), false,
                                           [&](const slim::record& r) { records.push_back(r); });
    const qint64 after = QFileInfo(path).size();

        QCOMPARE(result.bytes_saved, before - after);
    QVERIFY(result.bytes_saved > 0);
    QCOMPARE(result.modifications, 2);  // the ancestors bag and the history sequence

    const std::vector<slim::record> expected = {
        {Progress, {"5", "100", "读取：Poster.psd"}},
        {Progress, {"15", "100", "清理文档元数据：Poster.psd"}},
        {Progress, {"75", "100", "写入优化文件：Poster.psd"}},
        {Progress, {"90", "100", "校验图层结构：Poster.psd"}},
        {Log, {"已完成：Poster.psd；清理元数据 2 项；嵌入对象 0 个；节省 " + std::to_string(before - after) + " 字节"}},
        {Progress, {"100", "100", "完成：Poster.psd"}},
    };
    QCOMPARE(records, expected);
    QCOMPARE(entries(dir.path()), QStringList{"Poster.psd"});

    auto reopened = psd::document::open_file(path.toStdString());
    const auto xmp = reopened->resource_data(1060);
    QVERIFY(xmp.has_value());
    const QByteArray packet(reinterpret_cast<const char*>(xmp->data()), static_cast<int>(xmp->size()));
    QVERIFY(!packet.contains("DocumentAncestors"));
    QVERIFY(!packet.contains("History"));
    QVERIFY(packet.contains("photoshop:ColorMode"));
}

void TestProcessFile::keepsPermissionsAndReplacesLeftoverBackup() {
#ifdef Q_OS_WIN
    QSKIP("permission bits are POSIX; tst_windows_files_win checks what Windows keeps");
#else
    QTemporaryDir dir;
    const QString path = dir.filePath("Poster.psd");
    writeAll(path, fixtures::build_document(posterSpec()));
    QVERIFY(::chmod(QFile::encodeName(path).constData(), 0640) == 0);
    writeAll(path + ".psdslim_backup", {1, 2, 3});

    slim::process_file(path.toStdString(), false, {});
    struct stat st;
    QVERIFY(::stat(QFile::encodeName(path).constData(), &st) == 0);
    QCOMPARE(st.st_mode & 07777, 0640u);
    QCOMPARE(entries(dir.path()), QStringList{"Poster.psd"});
#endif
}

namespace {

// A document whose XMP carries the given number of ancestors and history entries, with one smart
// object placing an embedded document that carries innerAncestors (none: a clean one).
fixtures::doc_spec nestingSpec(int ancestors, int history, int innerAncestors) {
    fixtures::doc_spec inner = posterSpec(innerAncestors);
    if (innerAncestors == 0) inner.xmp = fixtures::xmp_packet({});
    fixtures::doc_spec outer = posterSpec(ancestors);
    fixtures::xmp_spec xmp;
    xmp.ancestors = ancestors;
    xmp.history = history;
    outer.xmp = fixtures::xmp_packet(xmp);
    outer.layers.insert(outer.layers.begin(), fixtures::smart("Placed", "so-1"));
    outer.linked = {fixtures::embedded("so-1", fixtures::build_document(inner))};
    return outer;
}

}  // namespace

void TestProcessFile::nothingToRemoveLeavesTheDocumentUntouched_data() {
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<bool>("deep");
    QTest::addColumn<bool>("readOnly");  // a document that is not to be replaced may be read-only

    const auto bytes = [](const fixtures::doc_spec& d) {
        const auto b = fixtures::build_document(d);
        return QByteArray(reinterpret_cast<const char*>(b.data()), int(b.size()));
    };
    fixtures::doc_spec noXmp = posterSpec();
    noXmp.xmp.reset();
    noXmp.version = 2;
    fixtures::doc_spec otherXmp = posterSpec();
    otherXmp.xmp = fixtures::xmp_packet({});
    QTest::newRow("no XMP, deep") << bytes(noXmp) << true << false;
    QTest::newRow("XMP without the two properties") << bytes(otherXmp) << false << false;
    QTest::newRow("clean document placing a clean one, deep") << bytes(nestingSpec(0, 0, 0)) << true << false;
    // Without deep cleaning the embedded document's ancestors are not the run's business.
    QTest::newRow("embedded ancestors, not deep") << bytes(nestingSpec(0, 0, 7)) << false << false;
#ifndef Q_OS_WIN
    QTest::newRow("read-only") << bytes(otherXmp) << false << true;
#endif
}

void TestProcessFile::nothingToRemoveLeavesTheDocumentUntouched() {
    QFETCH(QByteArray, document);
    QFETCH(bool, deep);
    QFETCH(bool, readOnly);
    QTemporaryDir dir;
    const QString path = dir.filePath("plain.psb");
    writeAll(path, std::vector<std::uint8_t>(document.begin(), document.end()));
    if (readOnly) QFile::setPermissions(path, QFile::ReadOwner);
    const QString identity = worker_test::fileIdentity(path);

    std::vector<slim::record> records;
    const auto result = slim::process_file(path.toStdString(), deep,
                                           [&](const slim::record& r) { records.push_back(r); });
    QVERIFY(result.nothing_to_remove);
    QCOMPARE(result.modifications, 0);
    QCOMPARE(result.bytes_saved, std::int64_t(0));
    QCOMPARE(readAll(path), document);
    QCOMPARE(worker_test::fileIdentity(path), identity);
    QCOMPARE(entries(dir.path()), QStringList{"plain.psb"});
    std::vector<slim::record> expected = {
        {Progress, {"5", "100", "读取：plain.psb"}},
        {Progress, {"15", "100", "清理文档元数据：plain.psb"}},
        {Log, {"无需清理：plain.psb；没有可清理的元数据，文件未改动"}},
        {Progress, {"100", "100", "完成：plain.psb"}},
    };
    // Deep cleaning reports the end of the embedded-object scan.
    if (deep) expected.insert(expected.begin() + 2, {Progress, {"60", "100", "完成嵌入对象扫描：plain.psb"}});
    // Embedded documents the deep scan opened are logged.
    records.erase(std::remove_if(records.begin(), records.end(),
                                 [](const slim::record& r) {
                                     return r.kind == Log && r.fields[0].rfind("深度扫描：", 0) == 0;
                                 }),
                  records.end());
    QCOMPARE(records, expected);
}

void TestProcessFile::scanFiguresAreWhatTheRunRemoves_data() {
    QTest::addColumn<int>("ancestors");
    QTest::addColumn<int>("history");
    QTest::addColumn<int>("innerAncestors");
    QTest::addColumn<bool>("deep");
    QTest::addColumn<int>("ancestorsFound");
    QTest::addColumn<int>("historyFound");
    QTest::addColumn<int>("embedded");

    QTest::newRow("document only") << 40 << 5 << 0 << true << 40 << 5 << 0;
    QTest::newRow("embedded only, deep") << 0 << 0 << 12 << true << 12 << 5 << 1;
    QTest::newRow("both, deep") << 3 << 2 << 12 << true << 15 << 7 << 1;
    QTest::newRow("both, not deep") << 3 << 2 << 12 << false << 3 << 2 << 0;
    QTest::newRow("nothing anywhere") << 0 << 0 << 0 << true << 0 << 0 << 0;
}

void TestProcessFile::scanFiguresAreWhatTheRunRemoves() {
    QFETCH(int, ancestors);
    QFETCH(int, history);
    QFETCH(int, innerAncestors);
    QFETCH(bool, deep);
    QFETCH(int, ancestorsFound);
    QFETCH(int, historyFound);
    QFETCH(int, embedded);
    QTemporaryDir dir;
    const QString path = dir.filePath("nested.psd");
    writeAll(path, fixtures::build_document(nestingSpec(ancestors, history, innerAncestors)));
    const QByteArray original = readAll(path);
    const QString identity = worker_test::fileIdentity(path);

    const slim::scan_result scanned = slim::scan_file(path.toStdString(), deep);
    QCOMPARE(worker_test::fileIdentity(path), identity);
    QCOMPARE(readAll(path), original);
    QCOMPARE(scanned.size, std::uint64_t(original.size()));
    QCOMPARE(scanned.ancestors, ancestorsFound);
    QCOMPARE(scanned.history_entries, historyFound);
    QCOMPARE(scanned.embedded, embedded);

    const auto result = slim::process_file(path.toStdString(), deep, {});
    QCOMPARE(result.bytes_saved, scanned.bytes_removable);
    QCOMPARE(result.nothing_to_remove, !scanned.removable());
    QCOMPARE(result.modifications, scanned.removed + scanned.embedded);
}

void TestProcessFile::names_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("nameMax");  // 0: no limit
    QTest::addColumn<QString>("temporary");
    QTest::addColumn<QString>("backup");
    QTest::newRow("upper-case extension") << "/d/Poster.PSB" << 0 << "/d/.Poster.psdslim_abcd_123.PSB"
                                          << "/d/Poster.PSB.psdslim_backup";
    QTest::newRow("two dots") << "/d/a.b.psd" << 0 << "/d/.a.b.psdslim_abcd_123.psd" << "/d/a.b.psd.psdslim_backup";
    QTest::newRow("no extension") << "/d/poster" << 0 << "/d/.poster.psdslim_abcd_123" << "/d/poster.psdslim_backup";
    QTest::newRow("root folder") << "/x.psd" << 0 << "/.x.psdslim_abcd_123.psd" << "/x.psd.psdslim_backup";
    // 26 + 18 and 26 + 15 bytes fit in 44: the limit is not reached.
    QTest::newRow("just fits") << "/d/Spring campaign poster.psd" << 44
                               << "/d/.Spring campaign poster.psdslim_abcd_123.psd"
                               << "/d/Spring campaign poster.psd.psdslim_backup";
    // Too long: the start of the name, "~" and a digest of the whole name, 40 bytes in all.
    QTest::newRow("too long") << "/d/Spring campaign poster.psd" << 40
                              << "/d/.Spring ca~51ee0722.psdslim_abcd_123.psd"
                              << "/d/Spring campaign ~51ee0722.psdslim_backup";
    // 海 and 报 are three bytes each: a cut inside one keeps the whole characters before it.
    QTest::newRow("cut between characters") << "/d/海报海报海报.psd" << 35
                                            << "/d/.海~60bf32ad.psdslim_abcd_123.psd"
                                            << "/d/海报海~60bf32ad.psdslim_backup";
    QTest::newRow("long extension is part of the name") << "/d/a.abcdefghijklmnopqrstuvwxyz" << 40
                                                        << "/d/.a.abcdefghijk~c8d5c7b5.psdslim_abcd_123"
                                                        << "/d/a.abcdefghijklmn~c8d5c7b5.psdslim_backup";
}

void TestProcessFile::names() {
    QFETCH(QString, path);
    QFETCH(int, nameMax);
    QFETCH(QString, temporary);
    QFETCH(QString, backup);
    const std::size_t limit = nameMax ? std::size_t(nameMax) : slim::no_name_limit;
    const std::string temp = slim::temporary_name_for(path.toStdString(), "abcd_123", limit);
    const std::string back = slim::backup_name_for(path.toStdString(), limit);
    QCOMPARE(QString::fromStdString(temp), temporary);
    QCOMPARE(QString::fromStdString(back), backup);
    QVERIFY(slim::file_name_of(temp).size() <= limit);
    QVERIFY(slim::file_name_of(back).size() <= limit);
    QVERIFY(slim::is_temporary_name_for(path.toStdString(), slim::file_name_of(temp), limit));
    QVERIFY(!slim::is_temporary_name_for(path.toStdString() + "x", slim::file_name_of(temp), limit));
}

// Names close to the file system's limit (255 bytes on most): the document is slimmed, and what an
// interrupted run leaves under the shortened names is put right by the next run.
void TestProcessFile::longNames() {
    QTemporaryDir dir;
    const QString name = QString("海").repeated(82) + ".psd";  // 82 × 3 + 4 = 250 bytes
    QCOMPARE(name.toUtf8().size(), 250);
    const QString path = dir.filePath(name);
    writeAll(path, fixtures::build_document(posterSpec()));
    slim::process_file(path.toStdString(), false, {});
    QCOMPARE(entries(dir.path()), QStringList{name});
    QVERIFY(!readAll(path).contains("DocumentAncestors"));

    // A lone backup and a stray temporary file, as a run killed between the renames leaves them.
    writeAll(path, fixtures::build_document(posterSpec()));
    const QByteArray original = readAll(path);
    const std::size_t limit = slim::file_layer::system().max_name_length(dir.path().toStdString());
    const QString backup = QString::fromStdString(slim::backup_name_for(path.toStdString(), limit));
    const QString stray = QString::fromStdString(slim::temporary_name_for(path.toStdString(), "k1ll_3d_", limit));
    QVERIFY(QFile::rename(path, backup));
    writeAll(stray, {1, 2, 3});
    QCOMPARE(entries(dir.path()).size(), 2);

    std::vector<slim::record> records;
    slim::process_file(path.toStdString(), false, [&](const slim::record& r) { records.push_back(r); });
    QCOMPARE(records.front(), (slim::record{Log, {"已从上次中断时的备份恢复：" + name.toStdString()}}));
    QCOMPARE(entries(dir.path()), QStringList{name});
    QVERIFY(readAll(path) != original);
}

namespace {

class listing_counter : public slim::file_layer {
public:
    std::map<std::string, int> listings;
    std::vector<std::string> names_in(const std::string& folder) override {
        ++listings[folder];
        return file_layer::names_in(folder);
    }
};

}  // namespace

// Documents replaced together read their folder once, not once each (in a folder of n documents
// that would be n times n names), and the temporary files an earlier run left for any of them
// are still found and removed.
void TestProcessFile::batchReadsEachFolderOnce() {
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath("sub"));
    const QStringList names{"a.psd", "b.psd", "sub/c.psd", "sub/d.psd"};
    for (const QString& name : names) {
        const QString path = dir.filePath(name);
        writeAll(path, fixtures::build_document(posterSpec()));
        writeAll(QString::fromStdString(slim::temporary_name_for(path.toStdString(), "k1ll_3d_")), {1, 2, 3});
    }
    listing_counter files;
    slim::replacement_batch batch(files);
    for (const QString& name : names) {
        slim::process_result result;
        QVERIFY(batch.add(dir.filePath(name).toStdString(), false, {}, result));
    }
    for (const auto& outcome : batch.commit()) QVERIFY(!outcome.error);
    QCOMPARE(files.listings.size(), std::size_t(2));
    for (const auto& [folder, count] : files.listings) QCOMPARE(count, 1);
    QCOMPARE(entries(dir.path()), (QStringList{"a.psd", "b.psd"}));
    QCOMPARE(entries(dir.filePath("sub")), (QStringList{"c.psd", "d.psd"}));
    for (const QString& name : names) QVERIFY(!readAll(dir.filePath(name)).contains("DocumentAncestors"));
}

namespace {

// Fails the flush of one folder; the folders of a batch are flushed at the same time.
class failing_folder_flush : public slim::file_layer {
public:
    explicit failing_folder_flush(std::string folder) : folder_(std::move(folder)) {}
    void sync_folder(const std::string& folder) override {
        if (folder == folder_) throw psd::io_error("injected sync_folder failure");
        file_layer::sync_folder(folder);
    }

private:
    const std::string folder_;
};

}  // namespace

// A folder whose flush fails fails the documents swapped in it, and no other: those of the other
// folders, flushed at the same time, are replaced and reported as such.
void TestProcessFile::folderFlushFailsOnlyItsDocuments() {
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath("sub"));
    const QStringList names{"a.psd", "sub/b.psd", "c.psd", "sub/d.psd"};
    for (const QString& name : names) writeAll(dir.filePath(name), fixtures::build_document(posterSpec()));
    failing_folder_flush files(dir.filePath("sub").toStdString());
    slim::replacement_batch batch(files);
    for (const QString& name : names) {
        slim::process_result result;
        QVERIFY(batch.add(dir.filePath(name).toStdString(), false, {}, result));
    }
    const std::vector<slim::replacement_batch::outcome> outcomes = batch.commit();
    QCOMPARE(outcomes.size(), std::size_t(4));
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        const bool inSub = names[int(i)].startsWith("sub/");
        QCOMPARE(bool(outcomes[i].error), inSub);
        if (inSub) QCOMPARE(QString(slim::describe_failure(outcomes[i].error).what()), QString("injected sync_folder failure"));
        else QVERIFY(outcomes[i].result.bytes_saved > 0);
        // Swapped before the flush failed: the new document is in place either way.
        QVERIFY(!readAll(dir.filePath(names[int(i)])).contains("DocumentAncestors"));
    }
    QCOMPARE(entries(dir.path()), (QStringList{"a.psd", "c.psd"}));
}

// A folder renamed while its documents wait in a batch: the batch goes on in the folder it found
// them in, under its new name, and when another folder takes the old name, nothing of the batch's
// reaches that one. Every document is whole, and no file of the run is left anywhere.
void TestProcessFile::folderMovedWhileDocumentsWait_data() {
    QTest::addColumn<bool>("anotherTakesTheName");
    QTest::newRow("renamed") << false;
    QTest::newRow("renamed, another folder under its old name") << true;
}

void TestProcessFile::folderMovedWhileDocumentsWait() {
#ifdef Q_OS_WIN
    QSKIP("a folder whose documents are held open cannot be renamed on Windows");
#endif
    QFETCH(bool, anotherTakesTheName);
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath("sub"));
    const QStringList names{"a.psd", "b.psd"};
    for (const QString& name : names) writeAll(dir.filePath("sub/" + name), fixtures::build_document(posterSpec()));
    slim::replacement_batch batch;
    for (const QString& name : names) {
        slim::process_result result;
        QVERIFY(batch.add(dir.filePath("sub/" + name).toStdString(), false, {}, result));
    }

    QVERIFY(QDir(dir.path()).rename("sub", "moved"));
    QByteArray other;
    if (anotherTakesTheName) {
        QVERIFY(QDir(dir.path()).mkpath("sub"));
        writeAll(dir.filePath("sub/a.psd"), fixtures::build_document(posterSpec(7)));
        other = readAll(dir.filePath("sub/a.psd"));
    }
    const std::vector<slim::replacement_batch::outcome> outcomes = batch.commit();
    QCOMPARE(outcomes.size(), std::size_t(2));
    for (const auto& outcome : outcomes) {
        if (outcome.error) QFAIL(slim::describe_failure(outcome.error).what());
        QVERIFY(outcome.result.bytes_saved > 0);
    }
    QCOMPARE(entries(dir.filePath("moved")), names);
    for (const QString& name : names) {
        const QByteArray slimmed = readAll(dir.filePath("moved/" + name));
        QVERIFY(!slimmed.contains("DocumentAncestors"));
        QVERIFY(psd::document::open_file(dir.filePath("moved/" + name).toStdString()));
    }
    if (anotherTakesTheName) {
        QCOMPARE(entries(dir.filePath("sub")), QStringList{"a.psd"});
        QCOMPARE(readAll(dir.filePath("sub/a.psd")), other);
    } else {
        QVERIFY(!QFileInfo::exists(dir.filePath("sub")));
    }
}

namespace {

// The descriptors this process has open, where the system lists them.
int openDescriptors() {
#ifdef _WIN32
    // Only the POSIX file layer holds folders open; under Wine the folder below would list the
    // descriptors of Wine's own process.
    return -1;
#else
    const QDir fds("/proc/self/fd");
    return fds.exists() ? int(fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size()) : -1;
#endif
}

}  // namespace

// A long run whose documents have nothing to remove never commits, yet it does not keep a folder
// open for every folder it has been through: those with no document waiting are let go.
void TestProcessFile::foldersOfFinishedDocumentsAreLetGo() {
    if (openDescriptors() < 0) QSKIP("the open descriptors cannot be counted here");
    fixtures::doc_spec clean = posterSpec();
    clean.xmp.reset();
    const std::vector<std::uint8_t> document = fixtures::build_document(clean);
    QTemporaryDir dir;
    constexpr int folders = 300;
    for (int f = 0; f < folders; ++f) {
        QVERIFY(QDir(dir.path()).mkpath(QString("f%1").arg(f)));
        writeAll(dir.filePath(QString("f%1/d.psd").arg(f)), document);
    }
    const int before = openDescriptors();
    slim::replacement_batch batch;
    for (int f = 0; f < folders; ++f) {
        slim::process_result result;
        QVERIFY(!batch.add(dir.filePath(QString("f%1/d.psd").arg(f)).toStdString(), false, {}, result));
        QVERIFY(result.nothing_to_remove);
        QVERIFY(openDescriptors() - before <= 64);
    }
    QVERIFY(batch.commit().empty());
    QCOMPARE(openDescriptors(), before);
}

// Another program saves a document while its new file waits in the batch: the swap would put
// the old content, slimmed, over that save. The document fails instead and keeps what was saved;
// the other documents of the batch are replaced.
void TestProcessFile::documentSavedMeanwhileIsLeftAsSaved_data() {
    QTest::addColumn<bool>("throughNewFile");
    QTest::newRow("written in place") << false;
    QTest::newRow("saved as a new file renamed over it") << true;
}

void TestProcessFile::documentSavedMeanwhileIsLeftAsSaved() {
#ifdef Q_OS_WIN
    QSKIP("on Windows the held document cannot be written by another program");
#endif
    QFETCH(bool, throughNewFile);
    QTemporaryDir dir;
    const QString saved = dir.filePath("saved.psd");
    const QString other = dir.filePath("other.psd");
    writeAll(saved, fixtures::build_document(posterSpec()));
    writeAll(other, fixtures::build_document(posterSpec()));
    slim::replacement_batch batch;
    for (const QString& path : {saved, other}) {
        slim::process_result result;
        QVERIFY(batch.add(path.toStdString(), false, {}, result));
    }

    const std::vector<std::uint8_t> save = fixtures::build_document(posterSpec(60));
    if (throughNewFile) {
        writeAll(dir.filePath("saving.tmp"), save);
        QVERIFY(::rename(dir.filePath("saving.tmp").toUtf8().constData(), saved.toUtf8().constData()) == 0);
    } else {
        writeAll(saved, save);
    }
    const QByteArray expected = readAll(saved);

    const std::vector<slim::replacement_batch::outcome> outcomes = batch.commit();
    QCOMPARE(outcomes.size(), std::size_t(2));
    QVERIFY(outcomes[0].error);
    QCOMPARE(slim::describe_failure(outcomes[0].error).kind(), slim::failure_kind::in_use);
    QVERIFY(!outcomes[1].error);
    QCOMPARE(readAll(saved), expected);
    QVERIFY(!readAll(other).contains("DocumentAncestors"));
    QCOMPARE(entries(dir.path()), (QStringList{"other.psd", "saved.psd"}));
}

void TestProcessFile::failures_data() {
    QTest::addColumn<QString>("op");
    QTest::addColumn<QString>("role");
    QTest::addColumn<int>("skip");
    QTest::addColumn<int>("restoreFailures");
    QTest::addColumn<QByteArray>("tamperedLike");
    QTest::addColumn<bool>("leftoverBackup");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("replaced");     // the slimmed document is in place
    QTest::addColumn<QStringList>("left");  // files in the folder afterwards

    const QStringList docOnly{"Poster.psd"};
    QByteArray widerPoster = posterChanged([](auto&, auto&, auto&) {});
    widerPoster.replace(18, 4, QByteArray("\x00\x00\x01\x00", 4));  // the canvas width, 256
    const QStringList withBackup{"Poster.psd", "Poster.psd.psdslim_backup"};
    QTest::newRow("create temporary") << "create_new" << "temp" << 0 << 0 << QByteArray() << false << "injected create_new failure" << false << docOnly;
    QTest::newRow("open temporary") << "open_output" << "temp" << 0 << 0 << QByteArray() << false << "injected open_output failure" << false << docOnly;
    QTest::newRow("write") << "write" << "temp" << 0 << 0 << QByteArray() << false << "injected write failure" << false << docOnly;
    QTest::newRow("flush") << "commit" << "temp" << 0 << 0 << QByteArray() << false << "injected commit failure" << false << docOnly;
    QTest::newRow("structure differs") << "" << "" << 0 << 0 << widerPoster << false << "保存前后文档尺寸或图层结构不一致" << false << docOnly;
    // The written file reads back with one layer changed: each property of the layer tree counts.
    const QString differs = "保存前后文档尺寸或图层结构不一致";
    const auto structureRow = [&](const char* what, const QByteArray& like) {
        QTest::addRow("structure differs: %s", what) << "" << "" << 0 << 0 << like << false << differs << false << docOnly;
    };
    structureRow("layer name", posterChanged([](auto&, auto&, auto& title) { title.name = "Tidle"; }));
    structureRow("layer hidden", posterChanged([](auto&, auto&, auto& title) { title.visible = false; }));
    structureRow("layer opacity", posterChanged([](auto&, auto&, auto& title) { title.opacity = 199; }));
    structureRow("layer blend mode", posterChanged([](auto&, auto&, auto& title) { title.blend = "mul "; }));
    structureRow("group blend mode", posterChanged([](auto&, auto& group, auto&) { group.blend = "pass"; }));
    structureRow("layer kind", posterChanged([](auto&, auto&, auto& title) { title.extra_blocks = {{"nvrt", {0, 0, 0, 0}}}; }));
    // The same records in another order: the title leaves its group and lies above the background.
    structureRow("group's children", posterChanged([](auto& d, auto& group, auto&) {
                     const auto title = group.children.front();
                     group.children.clear();
                     d.layers.insert(d.layers.begin() + 1, title);
                 }));
    QTest::newRow("owner and attributes") << "copy_owner_and_attributes" << "temp" << 0 << 0 << QByteArray() << false << "injected copy_owner_and_attributes failure" << false << docOnly;
    QTest::newRow("permissions") << "copy_permissions" << "temp" << 0 << 0 << QByteArray() << false << "injected copy_permissions failure" << false << docOnly;
    QTest::newRow("old backup cannot be deleted") << "remove" << "backup" << 0 << 0 << QByteArray() << true << "injected remove failure" << false << withBackup;
    QTest::newRow("document to backup") << "rename" << "doc" << 0 << 0 << QByteArray() << false << "injected rename failure" << false << docOnly;
    QTest::newRow("temporary to document") << "rename" << "temp" << 0 << 0 << QByteArray() << false << "injected rename failure" << false << docOnly;
    // The restore fails once; the clean-up on the way out puts the backup back.
    QTest::newRow("temporary to document, restore fails once") << "rename" << "temp" << 0 << 1 << QByteArray() << false << "injected restore failure" << false << docOnly;
    // The restore fails twice: the content stays under the backup name, never lost.
    QTest::newRow("temporary to document, restore fails") << "rename" << "temp" << 0 << 2 << QByteArray() << false << "injected restore failure" << false << QStringList{"Poster.psd.psdslim_backup"};
    QTest::newRow("new backup cannot be deleted") << "remove" << "backup" << 0 << 0 << QByteArray() << false << "injected remove failure" << true << withBackup;
    // The swap is done but may not be on disk yet: the document counts as failed, and the
    // original stays under the backup name beside the slimmed document, so either survives.
    QTest::newRow("folder flush after the swap") << "sync_folder" << "other" << 0 << 0 << QByteArray() << false << "injected sync_folder failure" << true << withBackup;
    // The size before is the open document's own, asked of no path: the only size asked is the
    // new document's, after the swap.
    QTest::newRow("size after") << "size" << "doc" << 0 << 0 << QByteArray() << false << "injected size failure" << true << docOnly;
}

void TestProcessFile::failures() {
    QFETCH(QString, op);
    QFETCH(QString, role);
    QFETCH(int, skip);
    QFETCH(int, restoreFailures);
    QFETCH(QByteArray, tamperedLike);
    QFETCH(bool, leftoverBackup);
    QFETCH(QString, message);
    QFETCH(bool, replaced);
    QFETCH(QStringList, left);

    QTemporaryDir dir;
    const QString path = dir.filePath("Poster.psd");
    writeAll(path, fixtures::build_document(posterSpec()));
    const QByteArray original = readAll(path);
    if (leftoverBackup) writeAll(path + ".psdslim_backup", {7});

    faulty_files files;
    files.doc = path;
    files.op = op;
    files.role = role;
    files.skip = skip;
    files.restoreFailures = restoreFailures;
    files.tamperedLike = tamperedLike;
    try {
        slim::process_file(path.toStdString(), false, {}, files);
        QFAIL("expected a failure");
    } catch (...) {
        QCOMPARE(QString::fromUtf8(slim::describe_failure(std::current_exception()).what()), message);
    }

    QCOMPARE(entries(dir.path()), left);
    const QString content = QFile::exists(path) ? path : path + ".psdslim_backup";
    if (replaced) {
        QVERIFY(readAll(content) != original);
        QVERIFY(!readAll(content).contains("DocumentAncestors"));
        if (left.contains("Poster.psd.psdslim_backup") && !leftoverBackup)
            QCOMPARE(readAll(path + ".psdslim_backup"), original);
    } else {
        QCOMPARE(readAll(content), original);
    }
}

void TestProcessFile::failsCleanlyOnMissingAndForeignFiles() {
    QTemporaryDir dir;
    const QString missing = dir.filePath("missing.psd");
    QVERIFY_THROWS_EXCEPTION(psd::io_error, slim::process_file(missing.toStdString(), false, {}));

    const QString foreign = dir.filePath("photo.psd");
    writeAll(foreign, {0xff, 0xd8, 0xff, 0xe0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    const QByteArray original = readAll(foreign);
    QVERIFY_THROWS_EXCEPTION(psd::format_error, slim::process_file(foreign.toStdString(), false, {}));
    QCOMPARE(readAll(foreign), original);
    QCOMPARE(entries(dir.path()), QStringList{"photo.psd"});
}

// A temporary name that another file takes between drawing it and creating it: the system's
// "exists" reaches the caller as an error code, and the run draws another name.
void TestProcessFile::takenTemporaryNameIsDrawnAgain() {
    class racing_files : public slim::file_layer {
    public:
        QStringList attempts;
        void create_new(const std::string& p) override {
            attempts << QString::fromStdString(p);
            if (attempts.size() == 1) file_layer::create_new(p);  // someone else is faster
            file_layer::create_new(p);
        }
    };

    QTemporaryDir dir;
    const QString name = "Poster.psd";
    const QString path = dir.filePath(name);
    writeAll(path, fixtures::build_document(posterSpec()));

    racing_files files;
    slim::process_file(path.toStdString(), false, {}, files);
    QCOMPARE(files.attempts.size(), 2);
    QVERIFY(files.attempts.at(0) != files.attempts.at(1));
    const QString taken = QFileInfo(files.attempts.at(0)).fileName();
    QStringList expected{name, taken};
    expected.sort();
    QStringList left = entries(dir.path());
    left.sort();
    QCOMPARE(left, expected);
    QVERIFY(!readAll(path).contains("DocumentAncestors"));

    try {
        slim::file_layer::system().create_new(path.toStdString());
        QFAIL("created a file over an existing one");
    } catch (const psd::io_error& e) {
        QVERIFY(e.code() == std::errc::file_exists);
    }
}

QTEST_GUILESS_MAIN(TestProcessFile)
#include "tst_process_file.moc"
