// Documents slimmed in order, given as one list or a group at a time, while each batch's
// replacement goes on beside the next documents' work: what reaches the sinks, and when.
#include "psd_builder.h"
#include "worker_test_files.h"

#include "run/run_documents.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <numeric>
#include <thread>

namespace {

using worker_test::readAll;
using worker_test::writeAll;

std::vector<std::uint8_t> documentWith(int ancestors, std::uint64_t imageBytes = 0) {
    fixtures::doc_spec desc;
    desc.image_data_bytes = imageBytes;
    fixtures::xmp_spec xmp;
    xmp.ancestors = ancestors;
    xmp.history = ancestors > 0 ? 3 : 0;
    desc.xmp = fixtures::xmp_packet(xmp);
    desc.layers = {fixtures::pixel("Layer")};
    return fixtures::build_document(desc);
}

// Everything a sink is told, in the order it is told, each call checked to come from the thread
// that runs the documents.
struct journal {
    std::thread::id thread = std::this_thread::get_id();
    QStringList lines;
    int otherThread = 0;
    void note(const QString& line) {
        if (std::this_thread::get_id() != thread) ++otherThread;
        lines << line;
    }
};

class journal_sink : public tamsley::document_sink {
public:
    journal_sink(journal& j, QString group) : journal_(j), group_(std::move(group)) {}
    slim::report_fn started(std::size_t index, std::size_t) override {
        const QString name = group_ + QString::number(index);
        journal_.note("start " + name);
        return [this, name](const slim::record& r) {
            // Only the last record of a document is kept: what matters is that they come
            // between its start and its result.
            journal_.note("record " + name + (r.kind == slim::ReportKind::Log ? " log" : " progress"));
        };
    }
    void finished(std::size_t index, std::size_t, const tamsley::document_outcome& o) override {
        const QString status = !o.ok ? "failed " + QString::fromStdString(o.kind)
                               : o.result.nothing_to_remove ? QString("unchanged")
                                                            : QString("done");
        journal_.note("end " + group_ + QString::number(index) + " " + status);
        ++ended;
    }
    int ended = 0;

private:
    journal& journal_;
    QString group_;
};

// The order of the documents' ends, and the check that every record of a document comes after
// the end of the document before it and before its own end.
QStringList endsInOrder(const QStringList& lines, QString& misplaced) {
    QStringList ends;
    QString current;  // the document whose records may come now: the one after the last end
    QSet<QString> ended;
    for (const QString& line : lines) {
        const QStringList parts = line.split(' ');
        if (parts[0] == "end") {
            ends << parts.mid(1).join(' ');
            ended.insert(parts[1]);
            current.clear();
        } else if (parts[0] == "record") {
            if (ended.contains(parts[1]) || (!current.isEmpty() && current != parts[1])) misplaced = line;
            current = parts[1];
        }
    }
    return ends;
}

}  // namespace

class TestDocumentRun : public QObject {
    Q_OBJECT

private slots:
    void groupsComeOutInOrder_data();
    void groupsComeOutInOrder();
    void documentInTwoGroups();
    void stopEndsTheGroupWithItsResultsOut();
};

// Groups of documents to slim, those with "clean" in their name holding nothing to remove and
// those with "broken" none at all; each group's results all come out before the next group's,
// each document's records between the result before it and its own, every one on the calling
// thread, and every slimmed document is replaced.
void TestDocumentRun::groupsComeOutInOrder_data() {
    QTest::addColumn<QList<QStringList>>("groups");
    QTest::addColumn<bool>("beside");
    // More than one batch holds: the first is replaced while the rest are slimmed.
    QStringList many;
    for (int i = 0; i < 150; ++i) many << QString("m%1%2.psd").arg(i, 3, 10, QChar('0')).arg(i % 37 == 5 ? "-clean" : "");
    const QList<QPair<const char*, QList<QStringList>>> rows{
        {"one group", {{"a.psd", "b-clean.psd", "c.psd", "d-broken.psd", "e.psd"}}},
        {"groups one after another",
         {{"a.psd", "b.psd", "c-clean.psd"}, {"d-clean.psd", "e.psd"}, {"f-broken.psd"}, {"g.psd", "h-broken.psd", "i.psd"}}},
        {"a group opening with documents not replaced", {{"a.psd", "b.psd"}, {"c-clean.psd", "d-broken.psd", "e.psd"}}},
        // Large documents, flushed each on its own, are replaced before the next is begun.
        {"large documents", {{"a-large.psd", "b.psd"}, {"c-large.psd"}, {"d-large-clean.psd", "e-large.psd"}}},
        {"batches in one list", {many}},
        {"batches in groups", {many.mid(0, 70), many.mid(70, 3), many.mid(73)}},
    };
    // Each replaced beside the next documents' work, and each replaced before they are begun.
    for (const bool beside : {true, false})
        for (const auto& [name, groups] : rows)
            QTest::newRow(qPrintable(QString("%1, %2").arg(name, beside ? "beside" : "in turn"))) << groups << beside;
}

void TestDocumentRun::groupsComeOutInOrder() {
    QFETCH(QList<QStringList>, groups);
    QFETCH(bool, beside);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QStringList expected;
    std::vector<std::vector<std::string>> paths;
    for (int g = 0; g < groups.size(); ++g) {
        paths.emplace_back();
        for (int i = 0; i < groups[g].size(); ++i) {
            const QString name = groups[g][i];
            const QString path = dir.filePath(name);
            if (name.contains("broken")) writeAll(path, {'n', 'o', 't', ' ', 'a', ' ', 'P', 'S', 'D'});
            else writeAll(path, documentWith(name.contains("clean") ? 0 : 30, name.contains("large") ? 9u << 20 : 0));
            paths.back().push_back(path.toStdString());
            expected << QString("g%1.%2 %3")
                            .arg(g)
                            .arg(i)
                            .arg(name.contains("broken") ? "failed FormatError" : name.contains("clean") ? "unchanged" : "done");
        }
    }
    journal j;
    std::vector<std::unique_ptr<journal_sink>> sinks;
    {
        tamsley::document_run run(false, false, beside);
        for (int g = 0; g < groups.size(); ++g) {
            sinks.push_back(std::make_unique<journal_sink>(j, QString("g%1.").arg(g)));
            QCOMPARE(run.slim(paths[std::size_t(g)], *sinks.back()), paths[std::size_t(g)].size());
            // Once a group has been given, every group before it has all its results out.
            for (int before = 0; before < g; ++before) QCOMPARE(sinks[std::size_t(before)]->ended, groups[before].size());
        }
        run.finish();
    }
    QString misplaced;
    const QStringList ends = endsInOrder(j.lines, misplaced);
    QVERIFY2(misplaced.isEmpty(), qPrintable(misplaced));
    QCOMPARE(ends, expected);
    QCOMPARE(j.otherThread, 0);
    for (const QStringList& group : groups)
        for (const QString& name : group) {
            if (name.contains("broken")) continue;
            const QByteArray bytes = readAll(dir.filePath(name));
            QVERIFY2(!bytes.contains("DocumentAncestors"), qPrintable(name));
            QVERIFY(QFileInfo(dir.filePath(name + ".psdslim_backup")).exists() == false);
        }
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(),
             int(std::accumulate(groups.begin(), groups.end(), 0, [](int n, const QStringList& g) { return n + int(g.size()); })));
}

// A document given again in the next group, while the batch that holds it may still be being
// replaced: it waits for that replacement and is then found with nothing to remove, never
// refused as locked.
void TestDocumentRun::documentInTwoGroups() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const std::string a = dir.filePath("a.psd").toStdString();
    const std::string b = dir.filePath("b.psd").toStdString();
    writeAll(QString::fromStdString(a), documentWith(30));
    writeAll(QString::fromStdString(b), documentWith(30));
    journal j;
    journal_sink first(j, "g0."), second(j, "g1.");
    tamsley::document_run run(false, false, true);
    QCOMPARE(run.slim({a, b}, first), std::size_t(2));
    QCOMPARE(run.slim({b, a}, second), std::size_t(2));
    run.finish();
    QString misplaced;
    QCOMPARE(endsInOrder(j.lines, misplaced),
             (QStringList{"g0.0 done", "g0.1 done", "g1.0 unchanged", "g1.1 unchanged"}));
    QVERIFY2(misplaced.isEmpty(), qPrintable(misplaced));
}

// Asked to stop in the middle of a group: no further document is started, and every document
// handled, also those of the group before, has its result out once the run is finished.
void TestDocumentRun::stopEndsTheGroupWithItsResultsOut() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    std::vector<std::string> first, second;
    for (int i = 0; i < 4; ++i) {
        first.push_back(dir.filePath(QString("a%1.psd").arg(i)).toStdString());
        second.push_back(dir.filePath(QString("b%1.psd").arg(i)).toStdString());
        writeAll(QString::fromStdString(first.back()), documentWith(30));
        writeAll(QString::fromStdString(second.back()), documentWith(30));
    }
    journal j;
    journal_sink one(j, "g0."), two(j, "g1.");
    tamsley::document_run run(false, false, true);
    QCOMPARE(run.slim(first, one), first.size());
    int asked = 0;
    QCOMPARE(run.slim(second, two, [&] { return ++asked > 2; }), std::size_t(2));
    run.finish();
    QString misplaced;
    QCOMPARE(endsInOrder(j.lines, misplaced), (QStringList{"g0.0 done", "g0.1 done", "g0.2 done", "g0.3 done",
                                                           "g1.0 done", "g1.1 done"}));
    QVERIFY(readAll(QString::fromStdString(second[2])).contains("DocumentAncestors"));
    QVERIFY(readAll(QString::fromStdString(second[3])).contains("DocumentAncestors"));
}

QTEST_GUILESS_MAIN(TestDocumentRun)
#include "tst_document_run.moc"
