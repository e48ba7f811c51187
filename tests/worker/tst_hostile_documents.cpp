// Hostile and odd documents: each one fails cleanly or is handled, in bounded time and memory,
// and a document that fails is byte-identical afterwards with nothing left beside it.
#include "psd_builder.h"
#include "worker_test_files.h"

#include "slim/failure.h"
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
    bool ok = false;
    QString message;
};

// Runs process_file in a child process limited to 1 GiB of address space and 60 seconds.
Outcome slimBounded(const QString& path) {
    int fds[2];
    if (::pipe(fds) != 0) return {true, false, "pipe"};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        const rlimit memory{1ull << 30, 1ull << 30};
        ::setrlimit(RLIMIT_AS, &memory);
        ::alarm(60);
        std::string result;
        try {
            slim::process_file(path.toStdString(), true, {});
            result = "ok";
        } catch (...) {
            result = std::string("failed:") + slim::describe_failure(std::current_exception()).what();
        }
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
    o.ok = text == "ok";
    o.message = QString::fromUtf8(text);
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
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<bool>("mayFail");  // false: must be slimmed; true: must fail cleanly or be slimmed

    for (int version : {1, 2}) {
        const QByteArray doc = toQt(fixtures::build_document(sample(version)));
        const Layout l = layoutOf(doc);
        const QString kind = version == 1 ? "psd" : "psb";

        for (int at : l.boundaries)
            QTest::addRow("%s truncated at %d", qPrintable(kind), at) << doc.left(at) << true;
        auto* random = QRandomGenerator::global();
        for (int i = 0; i < 12; ++i) {
            const int at = int(random->bounded(doc.size()));
            QTest::addRow("%s truncated at random %d", qPrintable(kind), at) << doc.left(at) << true;
        }

        QByteArray past = doc;
        putBE(past, 26, 4, 0x7ffffff0);
        QTest::addRow("%s resources length past the end", qPrintable(kind)) << past << true;
        past = doc;
        putBE(past, l.layerMaskLength, l.lengthWidth, std::uint64_t(doc.size()) * 2);
        QTest::addRow("%s layer section length past the end", qPrintable(kind)) << past << true;
        past = doc;
        putBE(past, l.layerInfoLength, l.lengthWidth, std::uint64_t(doc.size()));
        QTest::addRow("%s layer info length past the end", qPrintable(kind)) << past << true;
        QByteArray count = doc;
        putBE(count, l.layerCount, 2, 32767);
        QTest::addRow("%s layer count 32767", qPrintable(kind)) << count << true;
        putBE(count, l.layerCount, 2, 0x8001);  // -32767: the first alpha channel variant
        QTest::addRow("%s layer count -32767", qPrintable(kind)) << count << true;
        if (version == 2) {
            QByteArray huge = doc;
            putBE(huge, l.layerMaskLength, 8, 1ull << 62);
            QTest::addRow("psb layer section length 2^62") << huge << true;
            huge = doc;
            putBE(huge, l.layerInfoLength, 8, 1ull << 62);
            QTest::addRow("psb layer info length 2^62") << huge << true;
        }
        const int block = doc.indexOf("8BIMluni");
        if (block > 0) {
            QByteArray blockPast = doc;
            putBE(blockPast, block + 8, 4, 0xfffffff0u);
            QTest::addRow("%s tagged block length past the end", qPrintable(kind)) << blockPast << true;
        }
        const int link = doc.indexOf("8BIMlnk2");
        if (link > 0) {
            QByteArray linkPast = doc;
            putBE(linkPast, link + 8 + (version == 2 ? 8 : 4), 8, 1ull << 62);  // first entry's length
            QTest::addRow("%s linked entry length 2^62", qPrintable(kind)) << linkPast << true;
        }
    }

    fixtures::doc_spec deep = sample(1);
    fixtures::layer_spec nested;
    nested.name = "Deep";
    nested.extra_blocks = {{"SoLd", deepDescriptorBlock(10000)}};
    deep.layers.push_back(nested);
    QTest::newRow("descriptor nested 10,000 deep") << toQt(fixtures::build_document(deep)) << true;

    fixtures::doc_spec dtd = sample(1);
    dtd.xmp = "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\"><!ENTITY lol2 \"&lol;&lol;&lol;&lol;\">"
              "<!ENTITY lol3 \"&lol2;&lol2;&lol2;&lol2;\">]><x:xmpmeta xmlns:x=\"adobe:ns:meta/\">&lol3;"
              "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
              "xmlns:photoshop=\"http://ns.adobe.com/photoshop/1.0/\"><photoshop:DocumentAncestors/>"
              "</rdf:Description></rdf:RDF></x:xmpmeta>";
    QTest::newRow("XMP with a DTD and entities") << toQt(fixtures::build_document(dtd)) << false;

    fixtures::doc_spec nul = sample(2);
    nul.xmp = *nul.xmp + std::string(64, '\0');
    QTest::newRow("XMP with a NUL tail") << toQt(fixtures::build_document(nul)) << false;

    QTest::newRow("empty file") << QByteArray() << true;
    QTest::newRow("signature only") << QByteArray("8BPS") << true;
    QByteArray version3 = toQt(fixtures::build_document(sample(1)));
    putBE(version3, 4, 2, 3);
    QTest::newRow("version 3") << version3 << true;
}

void TestHostileDocuments::hostile() {
    QFETCH(QByteArray, document);
    QFETCH(bool, mayFail);

    QTemporaryDir dir;
    const QString path = dir.filePath("odd.psd");
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(document);
    }
    const Outcome o = slimBounded(path);
    QVERIFY2(!o.crashed, "the worker crashed, ran out of its limits or hung");
    QVERIFY2(o.ok || mayFail, qPrintable(o.message));
    if (!o.ok) {
        QVERIFY2(!o.message.trimmed().isEmpty() && o.message != "failed:", "a failure needs a message");
        QCOMPARE(readAll(path), document);
    }
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{"odd.psd"});
}

QTEST_GUILESS_MAIN(TestHostileDocuments)
#include "tst_hostile_documents.moc"
