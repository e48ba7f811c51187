// Cleaning a document in memory, with and without its embedded documents: counts, log lines and
// what ends up stored back.
#include "psd_builder.h"

#include "psd/document.h"
#include "documents/clean_document.h"
#include "documents/signature.h"

#include <QtTest>

namespace {

using fixtures::doc_spec;
using fixtures::layer_spec;
using fixtures::linked_spec;

std::string packet(int ancestors, int history = 0) {
    fixtures::xmp_spec x;
    x.ancestors = ancestors;
    x.history = history;
    return fixtures::xmp_packet(x);
}

using fixtures::embedded;
using fixtures::pixel;
using fixtures::smart;

doc_spec leaf(int ancestors, int version = 1) {
    doc_spec d;
    d.version = version;
    d.xmp = packet(ancestors);
    d.layers = {pixel("Ink")};
    return d;
}

std::shared_ptr<const psd::bytes> shared(std::vector<std::uint8_t> b) {
    return std::make_shared<const psd::bytes>(std::move(b));
}

struct Outcome {
    slim::clean_result result;
    QStringList logs;
};

Outcome clean(psd::document& doc, bool deep) {
    Outcome o;
    std::set<std::string> seen;
    o.result = slim::clean_document(doc, deep, seen, 0, [&](const slim::record& r) {
        if (r.fields.size() >= 1 && r.kind == slim::ReportKind::Log) o.logs << QString::fromStdString(r.fields[0]);
    });
    return o;
}

// Turns "saved N bytes" numbers into "#" so the table can list exact texts.
QStringList masked(QStringList logs) {
    for (QString& l : logs) l.replace(QRegularExpression("节省 \\d+ 字节"), "节省 # 字节");
    return logs;
}

}  // namespace

class TestCleanDocument : public QObject {
    Q_OBJECT

private slots:
    void deepCleaning_data();
    void deepCleaning();
    void nestedDocumentsAreStoredBackFromTheInsideOut();
    void embeddedDocumentThatReadsBackDifferentlyIsKept_data();
    void embeddedDocumentThatReadsBackDifferentlyIsKept();
    void embeddingDepthIsLimited();
};

void TestCleanDocument::deepCleaning_data() {
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<bool>("deep");
    QTest::addColumn<int>("removed");
    QTest::addColumn<int>("changed");
    QTest::addColumn<QStringList>("logs");

    const auto inner = fixtures::build_document(leaf(12));

    doc_spec plain = leaf(5);
    plain.layers = {smart("Logo", "uuid-a")};
    plain.linked = {embedded("uuid-a", inner)};
    const auto plainBytes = fixtures::build_document(plain);
    QTest::newRow("shallow leaves embedded alone")
        << QByteArray(reinterpret_cast<const char*>(plainBytes.data()), int(plainBytes.size())) << false << 1 << 0
        << QStringList{};
    QTest::newRow("deep cleans the embedded document")
        << QByteArray(reinterpret_cast<const char*>(plainBytes.data()), int(plainBytes.size())) << true << 2 << 1
        << QStringList{"深度扫描：第 1 层嵌入对象 → Logo", "嵌入对象已清理：Logo，节省 # 字节"};

    doc_spec twice = leaf(0);
    twice.xmp.reset();
    twice.layers = {smart("Copy", "uuid-a"), smart("Original", "uuid-a", true)};
    twice.linked = {embedded("uuid-a", inner)};
    const auto twiceBytes = fixtures::build_document(twice);
    QTest::newRow("one object placed twice is cleaned once")
        << QByteArray(reinterpret_cast<const char*>(twiceBytes.data()), int(twiceBytes.size())) << true << 1 << 1
        << QStringList{"深度扫描：第 1 层嵌入对象 → Copy", "嵌入对象已清理：Copy，节省 # 字节"};

    doc_spec foreign = leaf(3);
    linked_spec external;
    external.id = "uuid-ext";
    external.type = "liFE";
    external.file_name = "logo.psd";
    const std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 0};
    foreign.layers = {smart("Linked", "uuid-ext"), smart("Picture", "uuid-png"), smart("Nothing", "uuid-none")};
    foreign.linked = {external, embedded("uuid-png", png, "png ")};
    const auto foreignBytes = fixtures::build_document(foreign);
    QTest::newRow("linked files and other formats are skipped silently")
        << QByteArray(reinterpret_cast<const char*>(foreignBytes.data()), int(foreignBytes.size())) << true << 1 << 0
        << QStringList{};

    doc_spec broken = leaf(0);
    broken.xmp.reset();
    auto truncated = inner;
    truncated.resize(40);
    broken.layers = {smart("Damaged", "uuid-bad")};
    broken.linked = {embedded("uuid-bad", truncated)};
    const auto brokenBytes = fixtures::build_document(broken);
    QTest::newRow("an unreadable embedded document is skipped with a line")
        << QByteArray(reinterpret_cast<const char*>(brokenBytes.data()), int(brokenBytes.size())) << true << 0 << 0
        << QStringList{"深度扫描：第 1 层嵌入对象 → Damaged",
                       "跳过无法安全处理的嵌入对象：Damaged（image resources section extends past the end of the file）"};

    // An entry whose file-open descriptor holds a value type the reader does not know: the
    // document still opens, that object alone is skipped, the others are cleaned.
    doc_spec odd = leaf(0);
    odd.xmp.reset();
    odd.layers = {smart("Odd", "uuid-odd"), smart("Logo", "uuid-a")};
    linked_spec oddEntry = embedded("uuid-odd", inner);
    oddEntry.open_descriptor = {0, 0, 0, 1, 0, 0,            // name: just the terminator
                                0, 0, 0, 0, 'n', 'u', 'l', 'l',  // class id
                                0, 0, 0, 1,                  // one item
                                0, 0, 0, 0, 'Z', 'z', 'z', 'z',  // its key
                                'Q', 'q', 'q', 'q', 1, 2, 3, 4};  // a type nobody knows
    odd.linked = {oddEntry, embedded("uuid-a", inner)};
    const auto oddBytes = fixtures::build_document(odd);
    QTest::newRow("an entry with an unknown descriptor, shallow")
        << QByteArray(reinterpret_cast<const char*>(oddBytes.data()), int(oddBytes.size())) << false << 0 << 0
        << QStringList{};
    QTest::newRow("an entry with an unknown descriptor is skipped with a line")
        << QByteArray(reinterpret_cast<const char*>(oddBytes.data()), int(oddBytes.size())) << true << 1 << 1
        << QStringList{"跳过无法安全处理的嵌入对象：Odd（链接文件条目无法读取：unknown descriptor value type in linked file open descriptor）",
                       "深度扫描：第 1 层嵌入对象 → Logo", "嵌入对象已清理：Logo，节省 # 字节"};

    // A document that embeds a copy of itself under the same identifier is not entered again.
    doc_spec selfInner = leaf(4);
    selfInner.layers = {smart("Again", "uuid-self")};
    selfInner.linked = {embedded("uuid-self", fixtures::build_document(leaf(1)))};
    doc_spec self = leaf(0);
    self.xmp.reset();
    self.layers = {smart("Self", "uuid-self")};
    self.linked = {embedded("uuid-self", fixtures::build_document(selfInner))};
    const auto selfBytes = fixtures::build_document(self);
    QTest::newRow("an object embedding its own identifier is entered once")
        << QByteArray(reinterpret_cast<const char*>(selfBytes.data()), int(selfBytes.size())) << true << 1 << 1
        << QStringList{"深度扫描：第 1 层嵌入对象 → Self", "嵌入对象已清理：Self，节省 # 字节"};
}

void TestCleanDocument::deepCleaning() {
    QFETCH(QByteArray, document);
    QFETCH(bool, deep);
    QFETCH(int, removed);
    QFETCH(int, changed);
    QFETCH(QStringList, logs);

    auto source = shared(std::vector<std::uint8_t>(document.begin(), document.end()));
    auto doc = psd::document::open_bytes(source);
    const auto before = slim::structure_signature(*doc);
    const Outcome o = clean(*doc, deep);
    QCOMPARE(o.result.removed, removed);
    QCOMPARE(o.result.changed, changed);

    QCOMPARE(masked(o.logs), logs);

    // Whatever was cleaned, the rewrite reads back with the same structure and without the
    // removed properties anywhere it was asked to look.
    auto saved = shared(doc->save_bytes());
    auto reopened = psd::document::open_bytes(saved);
    QCOMPARE(slim::structure_signature(*reopened) == before, true);
    if (changed > 0) {
        const auto original = psd::document::open_bytes(source);
        for (const auto& entry : reopened->linked_files()) {
            if (!entry.embedded() || !entry.is_photoshop) continue;
            const auto child = psd::document::open_bytes(shared(reopened->linked_data(entry.id)));
            const auto xmp = child->resource_data(1060);
            if (!xmp) continue;
            const QByteArray packet(reinterpret_cast<const char*>(xmp->data()), int(xmp->size()));
            QVERIFY(!packet.contains("DocumentAncestors"));
            // The packet stored back inside is the very packet the same document gets when it is
            // slimmed on its own: wrapper, padding and every other byte alike.
            auto alone = psd::document::open_bytes(shared(original->linked_data(entry.id)));
            clean(*alone, false);
            const auto aloneXmp = psd::document::open_bytes(shared(alone->save_bytes()))->resource_data(1060);
            QVERIFY(aloneXmp);
            QCOMPARE(packet, QByteArray(reinterpret_cast<const char*>(aloneXmp->data()), int(aloneXmp->size())));
        }
    }
    if (removed == 0 && changed == 0) QCOMPARE(*saved, *source);
}

void TestCleanDocument::nestedDocumentsAreStoredBackFromTheInsideOut() {
    doc_spec innermost = leaf(20, 2);  // a PSB inside a PSD inside a PSD
    doc_spec middle = leaf(10);
    middle.layers = {smart("Inner", "uuid-b")};
    middle.linked = {embedded("uuid-b", fixtures::build_document(innermost), "8BPB")};
    doc_spec outer = leaf(0);
    outer.xmp.reset();
    layer_spec group;
    group.name = "Group";
    group.kind = layer_spec::kind::group;
    group.children = {smart("Outer", "uuid-a")};
    outer.layers = {group, pixel("Background")};
    outer.linked = {embedded("uuid-a", fixtures::build_document(middle))};

    auto doc = psd::document::open_bytes(shared(fixtures::build_document(outer)));
    const Outcome o = clean(*doc, true);
    QCOMPARE(o.result.removed, 2);
    QCOMPARE(o.result.changed, 2);  // 1 + 1: both levels stored back
    QCOMPARE(masked(o.logs), (QStringList{"深度扫描：第 1 层嵌入对象 → Outer", "深度扫描：第 2 层嵌入对象 → Inner",
                                          "嵌入对象已清理：Inner，节省 # 字节", "嵌入对象已清理：Outer，节省 # 字节"}));
    for (const QString& l : o.logs)
        if (l.startsWith("嵌入对象已清理")) QVERIFY(!l.contains("节省 0 字节") && !l.contains("-"));
}

// An embedded document whose rewrite reads back with another layer tree is left as it was, with
// a skip line naming the structure check. The rewrite is read back from the source in place:
// changing the source after the embedded document was read, while its own embedded document is
// cleaned, stands in for a writer that does not write back what it read.
void TestCleanDocument::embeddedDocumentThatReadsBackDifferentlyIsKept() {
    QFETCH(int, offset);  // from the marked layer's Pascal name
    QFETCH(QByteArray, replacement);

    doc_spec middle = leaf(10);
    layer_spec marked = pixel("Marked");
    marked.unicode_name = false;
    middle.layers = {smart("Inner", "uuid-b"), marked};
    middle.linked = {embedded("uuid-b", fixtures::build_document(leaf(20)))};
    doc_spec outer = leaf(0);
    outer.xmp.reset();
    outer.layers = {smart("Outer", "uuid-a")};
    outer.linked = {embedded("uuid-a", fixtures::build_document(middle))};

    const auto built = fixtures::build_document(outer);
    auto buffer = std::make_shared<psd::bytes>(built);
    QByteArray view(reinterpret_cast<const char*>(buffer->data()), int(buffer->size()));
    const QByteArray name("\x06Marked", 7);
    const int at = view.indexOf(name) + offset;
    QVERIFY(at > offset && view.indexOf(name, at - offset + 1) < 0);
    auto doc = psd::document::open_bytes(buffer);

    QStringList logs;
    std::set<std::string> seen;
    const auto result = slim::clean_document(*doc, true, seen, 0, [&](const slim::record& r) {
        const QString line = QString::fromStdString(r.fields.at(0));
        logs << line;
        if (line.startsWith("深度扫描：第 2 层")) std::copy(replacement.begin(), replacement.end(), buffer->begin() + at);
    });
    QCOMPARE(masked(logs), (QStringList{"深度扫描：第 1 层嵌入对象 → Outer", "深度扫描：第 2 层嵌入对象 → Inner",
                                        "嵌入对象已清理：Inner，节省 # 字节",
                                        "跳过无法安全处理的嵌入对象：Outer（嵌入对象结构校验失败：Outer）"}));
    QCOMPARE(result.removed, 0);
    QCOMPARE(result.changed, 0);
    QVERIFY(!doc->modified());
    QCOMPARE(doc->save_bytes(), *buffer);
}

void TestCleanDocument::embeddedDocumentThatReadsBackDifferentlyIsKept_data() {
    QTest::addColumn<int>("offset");
    QTest::addColumn<QByteArray>("replacement");
    QTest::newRow("layer renamed") << 6 << QByteArray("r");
    // The flags byte stands 14 bytes before the name (then a filler and three empty lengths).
    QTest::newRow("layer hidden") << -14 << QByteArray("\x0a");
}

void TestCleanDocument::embeddingDepthIsLimited() {
    // 34 documents, each embedding the next: the ones past the limit are left alone.
    std::vector<std::uint8_t> bytes = fixtures::build_document(leaf(3));
    for (int level = 33; level >= 1; --level) {
        doc_spec d = leaf(3);
        const std::string id = "uuid-" + std::to_string(level);
        d.layers = {smart("L" + std::to_string(level), id)};
        d.linked = {embedded(id, bytes)};
        bytes = fixtures::build_document(d);
    }
    auto doc = psd::document::open_bytes(shared(bytes));
    const Outcome o = clean(*doc, true);
    QVERIFY(!o.logs.isEmpty());
    QVERIFY2(o.logs.filter("跳过无法安全处理的嵌入对象：L33").size() == 1, qPrintable(o.logs.join('\n')));
    QCOMPARE(o.logs.filter("深度扫描").size(), 33);
    QCOMPARE(o.result.changed, 32);
    QCOMPARE(o.result.removed, 33);  // the top level and 32 embedded levels
}

QTEST_GUILESS_MAIN(TestCleanDocument)
#include "tst_clean_document.moc"
