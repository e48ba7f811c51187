// Hostile and odd documents: each one fails cleanly with the kind of failure it calls for, or is
// handled, in bounded time and memory, and a document that fails is byte-identical afterwards
// with nothing left beside it.
#include "psd_builder.h"
#include "worker_test_files.h"

#include "base/failure.h"
#include "base/messages.h"
#include "slim/process_file.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using worker_test::readAll;
using worker_test::writeAll;
using worker_test::entries;

using bytes = std::vector<std::uint8_t>;

QByteArray toQt(const bytes& b) { return QByteArray(reinterpret_cast<const char*>(b.data()), int(b.size())); }

std::uint64_t getBE(const QByteArray& b, int at, int width) {
    std::uint64_t v = 0;
    for (int i = 0; i < width; ++i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
    return v;
}

void putBE(QByteArray& b, int at, int width, std::uint64_t v) {
    for (int i = width - 1; i >= 0; --i, v >>= 8) b[at + i] = char(v & 0xff);
}

fixtures::doc_spec sample(int version) {
    fixtures::doc_spec desc;
    desc.version = version;
    fixtures::xmp_spec xmp;
    xmp.ancestors = 20;
    xmp.history = 3;
    desc.xmp = fixtures::xmp_packet(xmp);
    fixtures::layer_spec group;
    group.name = "Group";
    group.kind = fixtures::layer_spec::kind::group;
    fixtures::layer_spec a;
    a.name = "A";
    group.children = {a};
    fixtures::layer_spec logo;
    logo.name = "Logo";
    logo.kind = fixtures::layer_spec::kind::smart;
    logo.smart_id = "uuid-logo";
    fixtures::doc_spec inner;
    inner.xmp = desc.xmp;
    inner.layers = {a};
    fixtures::linked_spec entry;
    entry.id = "uuid-logo";
    entry.data = fixtures::build_document(inner);
    desc.layers = {group, logo};
    desc.linked = {entry};
    return desc;
}

// Offsets where the sections of a document begin and end, and the fields they hold.
struct Layout {
    int colourModeLength = 26;
    int resourcesLength = 0;
    int layerMaskLength = 0;
    int layerInfoLength = 0;
    int layerCount = 0;
    int imageData = 0;
    int lengthWidth = 4;
    QList<int> boundaries;
};

Layout layoutOf(const QByteArray& b) {
    Layout l;
    l.lengthWidth = getBE(b, 4, 2) == 2 ? 8 : 4;
    l.resourcesLength = 30 + int(getBE(b, 26, 4));
    l.layerMaskLength = l.resourcesLength + 4 + int(getBE(b, l.resourcesLength, 4));
    l.layerInfoLength = l.layerMaskLength + l.lengthWidth;
    l.layerCount = l.layerInfoLength + l.lengthWidth;
    l.imageData = l.layerInfoLength + int(getBE(b, l.layerMaskLength, l.lengthWidth));
    l.boundaries = {0, 4, 26, 30, l.resourcesLength, l.resourcesLength + 4, l.layerMaskLength,
                    l.layerInfoLength, l.layerCount, l.layerCount + 2, l.layerCount + 2 + 16,
                    l.imageData, l.imageData + 1};
    return l;
}

// A descriptor nested `depth` levels deep, as the data of a "SoLd" block.
bytes deepDescriptorBlock(int depth) {
    bytes out;
    auto u32 = [&](std::uint32_t v) {
        for (int s = 24; s >= 0; s -= 8) out.push_back(std::uint8_t(v >> s));
    };
    auto text = [&](const char* t) { out.insert(out.end(), t, t + 4); };
    text("soLD");
    u32(4);
    u32(16);
    for (int i = 0; i < depth; ++i) {
        u32(0);  // name
        u32(0);
        text("null");
        u32(1);
        u32(0);
        text("nest");
        text("Objc");
    }
    u32(0);
    u32(0);
    text("null");
    u32(0);
    return out;
}

struct Outcome {
    bool crashed = false;
    QString kind;       // "ok", or the failure's kind ("FormatError", "MemoryError", ...)
    QString message;    // the failure's message
    QStringList skips;  // the log lines of embedded objects left alone
};

// Runs process_file in a child process limited to 1 GiB of address space and 60 seconds.
Outcome slimBounded(const QString& path) {
    int fds[2];
    if (::pipe(fds) != 0) return {true, "", "pipe"};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        const rlimit memory{1ull << 30, 1ull << 30};
        ::setrlimit(RLIMIT_AS, &memory);
        ::alarm(60);
        // kind, message and skip lines, separated by unit separators
        std::string result, skips;
        std::string skipped = slim::text_of(slim::message::embedded_skipped, {"", ""});
        skipped.resize(skipped.find("（"));
        const auto report = [&](const slim::record& r) {
            if (r.kind == slim::ReportKind::Log && r.fields.at(0).rfind(skipped, 0) == 0) skips += "\x1f" + r.fields[0];
        };
        try {
            slim::process_file(path.toStdString(), true, report);
            result = "ok\x1f";
        } catch (...) {
            const slim::failure f = slim::describe_failure(std::current_exception());
            result = std::string(f.kind_name()) + "\x1f" + f.what();
        }
        result += skips;
        (void)!::write(fds[1], result.data(), result.size());
        ::_exit(0);
    }
    ::close(fds[1]);
    QByteArray text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, int(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    Outcome o;
    o.crashed = !WIFEXITED(status) || WEXITSTATUS(status) != 0;
    const QStringList reported = QString::fromUtf8(text).split(QChar(0x1f));
    o.kind = reported.value(0);
    o.message = reported.value(1);
    o.skips = reported.mid(2);
    return o;
}

}  // namespace

class TestHostileDocuments : public QObject {
    Q_OBJECT

private slots:
    void hostile_data();
    void hostile();
};

void TestHostileDocuments::hostile_data() {
    // "ok": the document must be slimmed; otherwise the kind of failure it must end in. A length
    // that points past the end of its data is a format error wherever it stands, never a failed
    // allocation of what it declares.
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QStringList>("skips");  // the embedded objects' skip lines when slimmed
    const QString format = "FormatError";

    for (int version : {1, 2}) {
        const QByteArray doc = toQt(fixtures::build_document(sample(version)));
        const Layout l = layoutOf(doc);
        const QString kind = version == 1 ? "psd" : "psb";

        // Image data is copied as it is, so a document cut short in it is still slimmed.
        const auto cut = [&](int at) { return at >= l.imageData ? QString("ok") : format; };
        for (int at : l.boundaries)
            QTest::addRow("%s truncated at %d", qPrintable(kind), at) << doc.left(at) << cut(at) << QStringList();
        auto* random = QRandomGenerator::global();
        for (int i = 0; i < 12; ++i) {
            const int at = int(random->bounded(doc.size()));
            QTest::addRow("%s truncated at random %d", qPrintable(kind), at) << doc.left(at) << cut(at) << QStringList();
        }

        QByteArray past = doc;
        putBE(past, l.colourModeLength, 4, 0x7ffffff0);
        QTest::addRow("%s colour mode length past the end", qPrintable(kind)) << past << format << QStringList();
        past = doc;
        putBE(past, l.resourcesLength, 4, 0x7ffffff0);
        QTest::addRow("%s resources length past the end", qPrintable(kind)) << past << format << QStringList();
        past = doc;
        putBE(past, l.layerMaskLength, l.lengthWidth, std::uint64_t(doc.size()) * 2);
        QTest::addRow("%s layer section length past the end", qPrintable(kind)) << past << format << QStringList();
        past = doc;
        putBE(past, l.layerInfoLength, l.lengthWidth, std::uint64_t(doc.size()));
        QTest::addRow("%s layer info length past the end", qPrintable(kind)) << past << format << QStringList();
        QByteArray count = doc;
        putBE(count, l.layerCount, 2, 32767);
        QTest::addRow("%s layer count 32767", qPrintable(kind)) << count << format << QStringList();
        putBE(count, l.layerCount, 2, 0x8001);  // -32767: the first alpha channel variant
        QTest::addRow("%s layer count -32767", qPrintable(kind)) << count << format << QStringList();
        if (version == 2) {
            QByteArray huge = doc;
            putBE(huge, l.layerMaskLength, 8, 1ull << 62);
            QTest::addRow("psb layer section length 2^62") << huge << format << QStringList();
            huge = doc;
            putBE(huge, l.layerInfoLength, 8, 1ull << 62);
            QTest::addRow("psb layer info length 2^62") << huge << format << QStringList();
        }
        const int block = doc.indexOf("8BIMluni");
        QVERIFY(block > 0);
        QByteArray blockPast = doc;
        putBE(blockPast, block + 8, 4, 0xfffffff0u);
        QTest::addRow("%s tagged block length past the end", qPrintable(kind)) << blockPast << format << QStringList();
        const int link = doc.indexOf("8BIMlnk2");
        QVERIFY(link > 0);
        QByteArray linkPast = doc;
        putBE(linkPast, link + 8 + (version == 2 ? 8 : 4), 8, 1ull << 62);  // first entry's length
        // An entry whose length runs past its block ends the reading of the block; the layer
        // that places it has no entry to clean.
        QTest::addRow("%s linked entry length 2^62", qPrintable(kind)) << linkPast << "ok" << QStringList();

        // The embedded document itself with a length past its end: that object is skipped.
        fixtures::doc_spec broken = sample(version);
        QByteArray inner = toQt(broken.linked[0].data);
        putBE(inner, layoutOf(inner).layerMaskLength, 4, 0xfffffff0u);
        broken.linked[0].data.assign(inner.begin(), inner.end());
        QTest::addRow("%s embedded layer section length past the end", qPrintable(kind))
            << toQt(fixtures::build_document(broken)) << "ok"
            << QStringList{"跳过无法安全处理的嵌入对象：Logo（layer and mask section extends past the end of the file）"};
    }

    fixtures::doc_spec deep = sample(1);
    fixtures::layer_spec nested;
    nested.name = "Deep";
    nested.extra_blocks = {{"SoLd", deepDescriptorBlock(10000)}};
    deep.layers.push_back(nested);
    QTest::newRow("descriptor nested 10,000 deep") << toQt(fixtures::build_document(deep)) << format << QStringList();

    fixtures::doc_spec dtd = sample(1);
    dtd.xmp = "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\"><!ENTITY lol2 \"&lol;&lol;&lol;&lol;\">"
              "<!ENTITY lol3 \"&lol2;&lol2;&lol2;&lol2;\">]><x:xmpmeta xmlns:x=\"adobe:ns:meta/\">&lol3;"
              "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
              "xmlns:photoshop=\"http://ns.adobe.com/photoshop/1.0/\"><photoshop:DocumentAncestors/>"
              "</rdf:Description></rdf:RDF></x:xmpmeta>";
    QTest::newRow("XMP with a DTD and entities") << toQt(fixtures::build_document(dtd)) << "ok" << QStringList();

    fixtures::doc_spec nul = sample(2);
    nul.xmp = *nul.xmp + std::string(64, '\0');
    QTest::newRow("XMP with a NUL tail") << toQt(fixtures::build_document(nul)) << "ok" << QStringList();

    QTest::newRow("empty file") << QByteArray() << format << QStringList();
    QTest::newRow("signature only") << QByteArray("8BPS") << format << QStringList();
    QByteArray version3 = toQt(fixtures::build_document(sample(1)));
    putBE(version3, 4, 2, 3);
    QTest::newRow("version 3") << version3 << format << QStringList();
}

void TestHostileDocuments::hostile() {
    QFETCH(QByteArray, document);
    QFETCH(QString, expected);
    QFETCH(QStringList, skips);

    QTemporaryDir dir;
    const QString path = dir.filePath("odd.psd");
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(document);
    }
    const Outcome o = slimBounded(path);
    QVERIFY2(!o.crashed, "the worker crashed, ran out of its limits or hung");
    QVERIFY2(o.kind == expected, qPrintable(o.kind + ": " + o.message));
    QCOMPARE(o.skips, skips);
    if (o.kind != "ok") {
        QVERIFY2(!o.message.trimmed().isEmpty(), "a failure needs a message");
        QCOMPARE(readAll(path), document);
    }
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{"odd.psd"});
}

QTEST_GUILESS_MAIN(TestHostileDocuments)
#include "tst_hostile_documents.moc"
