// Every corpus document slimmed by the real worker, deep, in jobs of 20 as the window sends them and
// through the command line with two worker processes: every one succeeds, the
// rewrite differs from its source only in the XMP packet, the embedded documents that were
// cleaned and the length fields around them, and an independent reader opens every result. Each
// rewritten packet, of the document and of every embedded PSD/PSB that was cleaned, is read with
// Qt's own XML reader: the two removed properties are gone, and everything else in the packet's
// root element is kept.
#include "psd/document.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>

namespace {

std::shared_ptr<const psd::bytes> load(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return nullptr;
    const QByteArray b = f.readAll();
    return std::make_shared<const psd::bytes>(b.begin(), b.end());
}

QByteArray toQt(const std::optional<psd::bytes>& b) {
    return b ? QByteArray(reinterpret_cast<const char*>(b->data()), int(b->size())) : QByteArray();
}

bool isRemovedProperty(const QXmlStreamReader& xml) {
    return (xml.namespaceUri() == QLatin1String("http://ns.adobe.com/photoshop/1.0/") &&
            xml.name() == QLatin1String("DocumentAncestors")) ||
           (xml.namespaceUri() == QLatin1String("http://ns.adobe.com/xap/1.0/mm/") && xml.name() == QLatin1String("History"));
}

// The root element of an XMP packet as text: elements with their namespace, declarations and
// attributes, and their text (adjacent pieces joined, as they are once an element between them is
// gone), without the removed properties, which are counted. False when the packet is not XML.
bool describePacket(QByteArray packet, QString& tree, int& removed) {
    while (packet.endsWith('\0')) packet.chop(1);
    QXmlStreamReader xml(packet);
    int skipDepth = 0;
    bool inText = false;
    while (!xml.atEnd()) {
        xml.readNext();
        if (skipDepth > 0) {
            if (xml.isStartElement()) ++skipDepth;
            if (xml.isEndElement()) --skipDepth;
            continue;
        }
        if (xml.isCharacters()) {
            if (!inText) tree += "T:";
            tree += xml.text();
            inText = true;
            continue;
        }
        if (!xml.isStartElement() && !xml.isEndElement()) continue;  // comments, instructions
        if (xml.isStartElement() && isRemovedProperty(xml)) {
            ++removed;
            skipDepth = 1;
            continue;
        }
        if (inText) tree += ";";
        inText = false;
        if (xml.isEndElement()) {
            tree += "</>";
        } else {
            tree += u'<' + xml.qualifiedName().toString() + u'{' + xml.namespaceUri().toString() + u'}';
            for (const auto& d : xml.namespaceDeclarations())
                tree += QStringLiteral(" xmlns:") + d.prefix().toString() + u'=' + d.namespaceUri().toString();
            for (const auto& a : xml.attributes())
                tree += u' ' + a.qualifiedName().toString() + u'=' + a.value().toString();
            tree += u'>';
        }
    }
    return !xml.hasError();
}

// The wrapper's header (up to its "?>") and trailer, or empty.
QByteArray wrapperOf(const QByteArray& packet) {
    if (!packet.startsWith("<?xpacket begin")) return {};
    const int trailer = packet.lastIndexOf("<?xpacket end");
    return packet.left(packet.indexOf("?>") + 2) + "|" + (trailer < 0 ? QByteArray() : packet.mid(trailer));
}

// Checks one document against its source, and every embedded PSD/PSB stored back in it; empty
// when all is right, else what is wrong.
QString checkCleaned(const psd::document& before, const psd::document& after, const QString& where) {
    const QByteArray oldPacket = toQt(before.resource_data(1060));
    const QByteArray newPacket = toQt(after.resource_data(1060));
    QString oldTree, newTree;
    int carried = 0, kept = 0;
    if (describePacket(oldPacket, oldTree, carried) && carried > 0) {
        if (!describePacket(newPacket, newTree, kept)) return where + ": the rewritten packet is not XML";
        if (kept > 0) return where + ": the rewritten packet still holds a removed property";
        if (newTree != oldTree) return where + ": the rewritten packet changed more:\n" + oldTree + "\n" + newTree;
        if (wrapperOf(newPacket) != wrapperOf(oldPacket)) return where + ": the packet's wrapper changed";
    } else if (newPacket != oldPacket) {
        return where + ": a packet without the properties (or not XML) was rewritten";
    }
    for (const auto& entry : after.linked_files()) {
        if (!entry.embedded() || !entry.is_photoshop || !entry.readable) continue;
        const auto data = std::make_shared<const psd::bytes>(after.linked_data(entry.id));
        const auto old = std::make_shared<const psd::bytes>(before.linked_data(entry.id));
        if (*data == *old) continue;
        const QString inner = where + " > " + QString::fromStdString(entry.id);
        try {
            const QString found = checkCleaned(*psd::document::open_bytes(old), *psd::document::open_bytes(data), inner);
            if (!found.isEmpty()) return found;
        } catch (const std::exception& e) {
            return inner + ": " + e.what();
        }
    }
    return {};
}

}  // namespace

class TestCorpusSlimming : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void everyDocumentSlimsAndChangesOnlyWhatItShould_data();
    void everyDocumentSlimsAndChangesOnlyWhatItShould();

private:
    QStringList originals;
};

void TestCorpusSlimming::initTestCase() {
    const QString corpus = QStringLiteral(FOLIVRA_CORPUS_DIR);
    if (!QDir(corpus).exists()) QSKIP("the shared document corpus is absent");
    QDirIterator it(corpus, {"*.psd", "*.psb", "*.PSD", "*.PSB"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) originals << it.next();
    originals.sort();
    QVERIFY(!originals.isEmpty());
}

void TestCorpusSlimming::everyDocumentSlimsAndChangesOnlyWhatItShould_data() {
    QTest::addColumn<bool>("commandLine");
    QTest::newRow("jobs of 20, as the window sends them") << false;
    QTest::newRow("the command line: slim --deep --jobs 2") << true;
}

void TestCorpusSlimming::everyDocumentSlimsAndChangesOnlyWhatItShould() {
    QFETCH(bool, commandLine);
    QTemporaryDir work;
    QStringList slimmed;
    for (int i = 0; i < originals.size(); ++i) {
        const QString copy = work.filePath(QString("%1-%2").arg(i, 3, 10, QChar('0')).arg(QFileInfo(originals[i]).fileName()));
        QVERIFY(QFile::copy(originals[i], copy));
        QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner);
        slimmed << copy;
    }

    if (commandLine) {
        QProcess worker;
        worker.start(QStringLiteral(TAMSLEY_PATH), {"slim", "--deep", "--jobs", "2", "--json", work.path()});
        QVERIFY(worker.waitForFinished(600000));
        const QByteArray out = worker.readAllStandardOutput();
        QVERIFY2(worker.exitStatus() == QProcess::NormalExit && worker.exitCode() == 0, out.right(2000).constData());
        const QList<QByteArray> lines = out.trimmed().split('\n');
        const QJsonObject summary = QJsonDocument::fromJson(lines.last()).object().value("summary").toObject();
        QCOMPARE(summary.value("failed").toInt(-1), 0);
        QCOMPARE(summary.value("notProcessed").toInt(-1), 0);
        QCOMPARE(summary.value("done").toInt() + summary.value("unchanged").toInt(), int(originals.size()));
        QCOMPARE(lines.size(), originals.size() + 1);
    }
    for (int first = 0; !commandLine && first < slimmed.size(); first += 20) {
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
    QFile::remove(work.filePath("job.json"));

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
        const QString wrong = checkCleaned(*psd::document::open_file(originals[i].toStdString()), *result,
                                           QFileInfo(originals[i]).fileName());
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    }
    QVERIFY(changed > 0);

    // The independent reader's comparison comes last. Without it, the checks above still count:
    // the row passes with a note rather than ending as skipped, which would report all of them
    // as not run.
    const QString python = QStringLiteral(ORACLE_PYTHON);
    if (python.isEmpty()) {
        qWarning("the slimmed documents were not compared with psd-tools: no Python for it");
        return;
    }
    QProcess oracle;
    oracle.start(python, QStringList{ORACLE_SCRIPT, "--dump", PSD_DUMP_PATH} + slimmed);
    QVERIFY(oracle.waitForFinished(600000));
    const QByteArray report = oracle.readAllStandardOutput() + oracle.readAllStandardError();
    if (oracle.exitCode() == 77) {
        qWarning("the slimmed documents were not compared with psd-tools: %s", report.trimmed().constData());
        return;
    }
    QVERIFY2(oracle.exitCode() == 0, report.constData());
}

QTEST_GUILESS_MAIN(TestCorpusSlimming)
#include "tst_corpus_slimming.moc"
