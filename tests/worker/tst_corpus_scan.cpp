// Every corpus document, deep, on the test's own file system: the scan's figure is the number of
// bytes the run that follows it saves, the scan finds nothing to remove exactly where the run
// leaves the document untouched, and a second run over the slimmed document writes nothing (the
// same file, bytes and modification time). The comparison is exact where the folder shares no
// extents; where it does, a run pads the rewritten packets and may save up to one block less.
#include "worker_test_files.h"

#include "slim/bulk_sharing.h"
#include "base/failure.h"
#include "slim/process_file.h"
#include "slim/scan_file.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

class TestCorpusScan : public QObject {
    Q_OBJECT

private slots:
    void scanFigureIsWhatTheRunSaves_data();
    void scanFigureIsWhatTheRunSaves();

private:
    QTemporaryDir work;
};

void TestCorpusScan::scanFigureIsWhatTheRunSaves_data() {
    QTest::addColumn<QString>("original");
    const QString corpus = QStringLiteral(FOLIVRA_CORPUS_DIR);
    if (!QDir(corpus).exists()) QSKIP("the shared document corpus is absent");
    QStringList originals;
    QDirIterator it(corpus, {"*.psd", "*.psb", "*.PSD", "*.PSB"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) originals << it.next();
    originals.sort();
    for (const QString& path : std::as_const(originals))
        QTest::newRow(qPrintable(QDir(corpus).relativeFilePath(path))) << path;
}

void TestCorpusScan::scanFigureIsWhatTheRunSaves() {
    QFETCH(QString, original);
    const QString copy = work.filePath(QFileInfo(original).fileName());
    QFile::remove(copy);
    QVERIFY(QFile::copy(original, copy));
    QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner);
    const std::string path = copy.toStdString();
    const QByteArray before = worker_test::readAll(copy);

    slim::scan_result scanned;
    QString scanFailure;
    try {
        scanned = slim::scan_file(path, true);
    } catch (...) {
        scanFailure = QString::fromUtf8(slim::describe_failure(std::current_exception()).what());
    }
    // The scan writes nothing.
    QCOMPARE(worker_test::readAll(copy), before);
    QCOMPARE(worker_test::entries(work.path()), QStringList{QFileInfo(copy).fileName()});
    QCOMPARE(scanned.size, std::uint64_t(before.size()) * scanFailure.isEmpty());

    slim::process_result first;
    QString runFailure;
    try {
        first = slim::process_file(path, true, {});
    } catch (...) {
        runFailure = QString::fromUtf8(slim::describe_failure(std::current_exception()).what());
    }
    // A damaged document fails the scan with the reason the run gives.
    QCOMPARE(scanFailure, runFailure);
    if (!runFailure.isEmpty()) return;

    QCOMPARE(first.nothing_to_remove, !scanned.removable());
    // Where the run shared extents, it padded the packets to keep the bulk block-aligned.
    const std::uint64_t block = slim::sharing_block_for(path, std::uint64_t(before.size()), slim::no_name_limit);
    if (block == 0) {
        QCOMPARE(first.bytes_saved, scanned.bytes_removable);
    } else {
        QVERIFY(first.bytes_saved <= scanned.bytes_removable);
        QVERIFY(first.bytes_saved + std::int64_t(block) >= scanned.bytes_removable);
    }
    QCOMPARE(qint64(QFileInfo(copy).size()), qint64(before.size()) - first.bytes_saved);
    if (first.nothing_to_remove) QCOMPARE(worker_test::readAll(copy), before);

    // A second run finds nothing and leaves the file alone.
    const QString slimmedIdentity = worker_test::fileIdentity(copy);
    const QByteArray slimmed = worker_test::readAll(copy);
    const slim::scan_result rescanned = slim::scan_file(path, true);
    QVERIFY(!rescanned.removable());
    QCOMPARE(rescanned.bytes_removable, std::int64_t(0));
    const slim::process_result second = slim::process_file(path, true, {});
    QVERIFY(second.nothing_to_remove);
    QCOMPARE(second.bytes_saved, std::int64_t(0));
    QCOMPARE(worker_test::fileIdentity(copy), slimmedIdentity);
    QCOMPARE(worker_test::readAll(copy), slimmed);
    QCOMPARE(worker_test::entries(work.path()), QStringList{QFileInfo(copy).fileName()});
    QFile::remove(copy);
}

QTEST_GUILESS_MAIN(TestCorpusScan)
#include "tst_corpus_scan.moc"
