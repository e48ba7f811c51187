// The worker's file handling on Windows: names outside the ANSI code page, paths longer than
// 260 characters, documents held open by another program or marked read-only, and what the swap
// through the backup keeps of the document's file.
#include "psd_builder.h"
#include "worker_test_files.h"

#include "slim/failure.h"
#include "slim/file_layer.h"
#include "slim/process_file.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "psd/windows_api.h"

namespace {

using worker_test::entries;
using worker_test::readAll;

fixtures::doc_spec posterSpec() {
    fixtures::doc_spec desc;
    fixtures::xmp_spec xmp;
    xmp.ancestors = 30;
    xmp.history = 4;
    desc.xmp = fixtures::xmp_packet(xmp);
    fixtures::layer_spec layer;
    layer.name = "Layer 1";
    desc.layers = {layer};
    return desc;
}

// Through Qt: the fixture writer's standard streams take narrow paths, which Windows reads in
// the ANSI code page.
void writeDocument(const QString& path) { worker_test::writeAll(path, fixtures::build_document(posterSpec())); }

std::wstring longForm(const QString& path) {
    return L"\\\\?\\" + QDir::toNativeSeparators(QDir::cleanPath(QDir(path).absolutePath())).toStdWString();
}

DWORD attributesOf(const QString& path) { return GetFileAttributesW(longForm(path).c_str()); }

// The failure that process_file ends with, as (kind, message); empty when it succeeds.
QPair<QString, QString> slimExpectingFailure(const QString& path) {
    try {
        slim::process_file(path.toStdString(), false, {});
    } catch (...) {
        const slim::failure f = slim::describe_failure(std::current_exception());
        return {QString::fromLatin1(f.kind_name()), QString::fromUtf8(f.what())};
    }
    return {};
}

}  // namespace

class TestWindowsFiles : public QObject {
    Q_OBJECT

private slots:
    void foreignNames_data();
    void foreignNames();
    void workerTakesWideCommandLine();
    void pathLongerThan260();
    void documentHeldByAnotherProgram();
    void readOnlyDocumentIsRefused();
    void lockedDocumentIsLeftAlone();
    void hardLinkedDocumentIsRefused();
    void swapKeepsAttributesAndCreationTime();
    void keptLastWriteTime_data();
    void keptLastWriteTime();
};

void TestWindowsFiles::foreignNames_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("Chinese") << QStringLiteral("海报设计稿.psd");
    QTest::newRow("Japanese") << QStringLiteral("ポスター案・最終.psd");
    QTest::newRow("Korean") << QStringLiteral("포스터 시안.psb");
}

void TestWindowsFiles::foreignNames() {
    QFETCH(QString, name);
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    writeDocument(path);

    std::vector<slim::record> records;
    const auto result = slim::process_file(path.toStdString(), false,
                                           [&](const slim::record& r) { records.push_back(r); });
    QCOMPARE(result.modifications, 2);
    QCOMPARE(entries(dir.path()), QStringList{name});
    QVERIFY(!readAll(path).contains("DocumentAncestors"));
    QCOMPARE(QString::fromStdString(records.back().fields.at(2)), QStringLiteral("完成：") + name);
}

// The whole worker: a job file and a document with names outside any ANSI code page, the report
// lines in UTF-8 with the name intact and bare line feeds.
void TestWindowsFiles::workerTakesWideCommandLine() {
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("작업 폴더"));
    QVERIFY(QDir().mkpath(folder));
    const QString document = folder + QStringLiteral("/海报・ポスター.psd");
    writeDocument(document);
    const QString job = folder + QStringLiteral("/任务.json");
    QFile file(job);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(QJsonObject{{"files", QJsonArray{document}}, {"deep", false}}).toJson());
    file.close();

    QProcess worker;
    worker.start(QStringLiteral(TAMSLEY_PATH), {QStringLiteral("--job"), QDir::toNativeSeparators(job)});
    QVERIFY(worker.waitForFinished(120000));
    const QByteArray out = worker.readAllStandardOutput();
    QCOMPARE(worker.exitCode(), 0);
    QVERIFY2(!out.contains('\r'), out.constData());
    QVERIFY2(out.contains(QStringLiteral("LOG\t已完成：海报・ポスター.psd；").toUtf8()), out.constData());
    QVERIFY(out.endsWith("\"modifications\":2,\"unchanged\":0}\n"));
    QVERIFY(!readAll(document).contains("DocumentAncestors"));
}

void TestWindowsFiles::pathLongerThan260() {
    QTemporaryDir dir;
    QString folder = dir.path();
    while (folder.size() < 300) folder += QStringLiteral("/a-rather-long-folder-name-") + QString::number(folder.size());
    QVERIFY(QDir().mkpath(folder));
    const QString path = folder + QStringLiteral("/长路径文档.psd");
    QVERIFY(path.size() > 300);
    writeDocument(path);

    slim::process_file(path.toStdString(), false, {});
    QCOMPARE(entries(folder), QStringList{QStringLiteral("长路径文档.psd")});
    QVERIFY(!readAll(path).contains("DocumentAncestors"));
}

// Another program holds the document open for writing and shares nothing (as Photoshop does):
// the worker fails at once with its own message and leaves every byte and name as it was.
void TestWindowsFiles::documentHeldByAnotherProgram() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("打开中.psd"));
    writeDocument(path);
    const QByteArray original = readAll(path);

    QProcess holder;
    holder.start(QStringLiteral(HOLD_FILE_PATH), {QDir::toNativeSeparators(path)});
    QVERIFY(holder.waitForReadyRead(60000));
    QCOMPARE(holder.readLine().trimmed(), QByteArray("held"));

    const auto failure = slimExpectingFailure(path);
    holder.closeWriteChannel();
    QVERIFY(holder.waitForFinished(60000));

    QCOMPARE(failure.first, QStringLiteral("FileInUse"));
    QCOMPARE(failure.second, QStringLiteral("文件正被其他程序打开，未作任何改动"));
    QCOMPARE(entries(dir.path()), QStringList{QStringLiteral("打开中.psd")});
    QCOMPARE(readAll(path), original);
}

// Another worker has the document: this one fails at once, and the other's temporary file (which
// the clean-up of stray temporary files would otherwise take) stays.
void TestWindowsFiles::lockedDocumentIsLeftAlone() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Poster.psd"));
    writeDocument(path);
    const QByteArray original = readAll(path);
    const QString other = dir.filePath(QString::fromStdString(
        slim::file_name_of(slim::temporary_name_for(path.toStdString(), "otherwkr"))));
    QFile(other).open(QIODevice::WriteOnly);

    const std::unique_ptr<slim::file_lock> lock = slim::file_layer::system().lock(path.toStdString());
    QVERIFY(lock);
    QVERIFY(!slim::file_layer::system().lock(path.toStdString()));
    const auto failure = slimExpectingFailure(path);
    QCOMPARE(failure.first, QStringLiteral("LockError"));
    QCOMPARE(readAll(path), original);
    QVERIFY(QFileInfo::exists(other));
}

void TestWindowsFiles::hardLinkedDocumentIsRefused() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Poster.psd"));
    const QString second = dir.filePath(QStringLiteral("Second name.psd"));
    writeDocument(path);
    const QByteArray original = readAll(path);
    if (!CreateHardLinkW(longForm(second).c_str(), longForm(path).c_str(), nullptr))
        QSKIP("this file system makes no hard links");

    const auto failure = slimExpectingFailure(path);
    QCOMPARE(failure.first, QStringLiteral("LinkError"));
    QCOMPARE(readAll(path), original);
    QCOMPARE(readAll(second), original);
}

void TestWindowsFiles::readOnlyDocumentIsRefused() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("只读.psd"));
    writeDocument(path);
    const QByteArray original = readAll(path);
    QVERIFY(SetFileAttributesW(longForm(path).c_str(), FILE_ATTRIBUTE_READONLY));

    const auto failure = slimExpectingFailure(path);
    QCOMPARE(failure.first, QStringLiteral("ReadOnly"));
    QCOMPARE(failure.second, QStringLiteral("文件带有只读属性，未作任何改动"));
    QCOMPARE(entries(dir.path()), QStringList{QStringLiteral("只读.psd")});
    QCOMPARE(readAll(path), original);
    QVERIFY(attributesOf(path) & FILE_ATTRIBUTE_READONLY);
    SetFileAttributesW(longForm(path).c_str(), FILE_ATTRIBUTE_NORMAL);
}

// The new file takes the document's place with the document's attributes and creation time.
void TestWindowsFiles::swapKeepsAttributesAndCreationTime() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Poster.psd"));
    writeDocument(path);
    const DWORD kept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE;
    QVERIFY(SetFileAttributesW(longForm(path).c_str(), kept));
    if ((attributesOf(path) & kept) != kept)
        QSKIP("this file system does not keep the hidden attribute (Wine without extended attributes)");

    // A creation time well in the past, so that "kept" cannot be confused with "just made".
    FILETIME created;
    {
        HANDLE h = CreateFileW(longForm(path).c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        QVERIFY(h != INVALID_HANDLE_VALUE);
        SYSTEMTIME when = {};
        when.wYear = 2015;
        when.wMonth = 6;
        when.wDay = 1;
        when.wHour = 12;
        SystemTimeToFileTime(&when, &created);
        QVERIFY(SetFileTime(h, &created, nullptr, nullptr));
        CloseHandle(h);
    }

    slim::process_file(path.toStdString(), false, {});
    QVERIFY(!readAll(path).contains("DocumentAncestors"));
    QCOMPARE(attributesOf(path) & (kept | FILE_ATTRIBUTE_READONLY), kept);
    WIN32_FILE_ATTRIBUTE_DATA data;
    QVERIFY(GetFileAttributesExW(longForm(path).c_str(), GetFileExInfoStandard, &data));
    if (CompareFileTime(&data.ftCreationTime, &created) != 0) {
        // Wine keeps no creation time of its own on most Linux file systems: there the check
        // cannot be made, and the output says that it was not; on Windows it fails.
        ULARGE_INTEGER got{{data.ftCreationTime.dwLowDateTime, data.ftCreationTime.dwHighDateTime}};
        ULARGE_INTEGER want{{created.dwLowDateTime, created.dwHighDateTime}};
        if (GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version"))
            QSKIP(qPrintable(QStringLiteral("attributes kept; the creation time is NOT checked: Wine keeps none on "
                                            "this file system (read %1, set %2); only a run on Windows checks it")
                                 .arg(got.QuadPart).arg(want.QuadPart)));
        QFAIL(qPrintable(QStringLiteral("the creation time was not kept (read %1, set %2)")
                             .arg(got.QuadPart).arg(want.QuadPart)));
    }
}

void TestWindowsFiles::keptLastWriteTime_data() {
    QTest::addColumn<bool>("keep");
    QTest::newRow("kept") << true;
    QTest::newRow("not asked for: the time of the rewrite") << false;
}

// With keep_dates the slimmed document has the document's last-write time to the 100 ns the
// file system keeps, set through the handle that wrote it (so its close does not renew it).
void TestWindowsFiles::keptLastWriteTime() {
    QFETCH(bool, keep);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Poster.psd"));
    writeDocument(path);
    FILETIME written;
    {
        HANDLE h = CreateFileW(longForm(path).c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        QVERIFY(h != INVALID_HANDLE_VALUE);
        SYSTEMTIME when = {};
        when.wYear = 2016;
        when.wMonth = 2;
        when.wDay = 3;
        when.wHour = 4;
        SystemTimeToFileTime(&when, &written);
        ULARGE_INTEGER ticks{{written.dwLowDateTime, written.dwHighDateTime}};
        ticks.QuadPart += 1234567;  // a fraction of a second in 100 ns steps
        written.dwLowDateTime = ticks.LowPart;
        written.dwHighDateTime = ticks.HighPart;
        QVERIFY(SetFileTime(h, nullptr, nullptr, &written));
        CloseHandle(h);
    }
    slim::process_file(path.toStdString(), false, {}, slim::file_layer::system(), keep);
    QVERIFY(!readAll(path).contains("DocumentAncestors"));
    WIN32_FILE_ATTRIBUTE_DATA data;
    QVERIFY(GetFileAttributesExW(longForm(path).c_str(), GetFileExInfoStandard, &data));
    QCOMPARE(CompareFileTime(&data.ftLastWriteTime, &written) == 0, keep);
}

QTEST_GUILESS_MAIN(TestWindowsFiles)
#include "tst_windows_files_win.moc"
