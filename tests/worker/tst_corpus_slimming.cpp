// Every corpus document slimmed by the real worker, deep, in jobs of 20: every one succeeds, the
// rewrite differs from its source only in the XMP packet, the embedded documents that were
// cleaned and the length fields around them, and an independent reader opens every result.
#include "psd/document.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

std::shared_ptr<const psd::bytes> load(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return nullptr;
    const QByteArray b = f.readAll();
    return std::make_shared<const psd::bytes>(b.begin(), b.end());
}

}  // namespace

class TestCorpusSlimming : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void everyDocumentSlimsAndChangesOnlyWhatItShould();

private:
    QTemporaryDir work;
    QStringList originals;
    QStringList slimmed;
};

void TestCorpusSlimming::initTestCase() {
    const QString corpus = QStringLiteral(FOLIVRA_CORPUS_DIR);
    if (!QDir(corpus).exists()) QSKIP("the shared document corpus is absent");
    QDirIterator it(corpus, {"*.psd", "*.psb", "*.PSD", "*.PSB"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) originals << it.next();
    originals.sort();
    QVERIFY(!originals.isEmpty());
    for (int i = 0; i < originals.size(); ++i) {
        const QString copy = work.filePath(QString("%1-%2").arg(i, 3, 10, QChar('0')).arg(QFileInfo(originals[i]).fileName()));
        QVERIFY(QFile::copy(originals[i], copy));
        QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner);
        slimmed << copy;
    }
}

void TestCorpusSlimming::everyDocumentSlimsAndChangesOnlyWhatItShould() {
    for (int first = 0; first < slimmed.size(); first += 20) {
        const QString job = work.filePath("job.json");
        QFile f(job);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QJsonDocument(QJsonObject{{"deep", true}, {"files", QJsonArray::fromStringList(slimmed.mid(first, 20))}})
                    .toJson(QJsonDocument::Compact));
        f.close();
        QProcess worker;
        worker.start(QStringLiteral(TAMSLEY_PATH), {"--job", job});
        QVERIFY(worker.waitForFinished(600000));
        const QByteArray out = worker.readAllStandardOutput();
        QVERIFY2(worker.exitCode() == 0, out.constData());
        QVERIFY(out.contains("\"failed\":0"));
    }

    int changed = 0;
    for (int i = 0; i < originals.size(); ++i) {
        // Apply to the source exactly the pieces the worker may change; saving must then give
        // the worker's output byte for byte.
        const auto after = load(slimmed[i]);
        auto rebuilt = psd::document::open_file(originals[i].toStdString());
        auto result = psd::document::open_bytes(after);
        const auto xmpBefore = rebuilt->resource_data(1060);
        const auto xmpAfter = result->resource_data(1060);
        QCOMPARE(bool(xmpBefore), bool(xmpAfter));
        if (xmpBefore && *xmpBefore != *xmpAfter) rebuilt->set_resource_data(1060, *xmpAfter);
        for (const auto& entry : result->linked_files()) {
            if (!entry.embedded()) continue;
            auto data = std::make_shared<const psd::bytes>(result->linked_data(entry.id));
            if (rebuilt->linked_data(entry.id) != *data) rebuilt->set_linked_data(entry.id, data);
        }
        if (rebuilt->modified()) ++changed;
        QVERIFY2(rebuilt->save_bytes() == *after, qPrintable(originals[i]));
    }
    QVERIFY(changed > 0);

    const QString python = QStringLiteral(ORACLE_PYTHON);
    if (python.isEmpty()) QSKIP("no Python for the independent reader");
    QProcess oracle;
    oracle.start(python, QStringList{ORACLE_SCRIPT, "--dump", PSD_DUMP_PATH} + slimmed);
    QVERIFY(oracle.waitForFinished(600000));
    const QByteArray report = oracle.readAllStandardOutput() + oracle.readAllStandardError();
    if (oracle.exitCode() == 77) QSKIP(report.constData());
    QVERIFY2(oracle.exitCode() == 0, report.constData());
}

QTEST_GUILESS_MAIN(TestCorpusSlimming)
#include "tst_corpus_slimming.moc"
