// The document codec: lossless round trips over the corpus, edits of XMP and of embedded files
// that keep everything else, the layer tree, and input that must fail cleanly.
#include "psd/cursor.h"
#include "psd/descriptor.h"
#include "psd/document.h"
#include "psd/batch_read.h"
#include "psd/file_io.h"
#include "psd/layer_records.h"
#include "psd/source.h"
#include "psd_builder.h"

#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <random>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

// Lets QtTest carry psd::bytes in a data table: the tables of bad_input and length_prefixed_region
// have a column of this type. The macro specialises a Qt template, so it has to stay at global
// scope, before the first addColumn or QFETCH that uses the type.
Q_DECLARE_METATYPE(psd::bytes)

namespace {

using psd::bytes;

// FOLIVRA_CORPUS_DIR comes from the build and must be a plain string literal, because
// QStringLiteral puts its own prefix in front of it.
QString corpus_dir() { return QStringLiteral(FOLIVRA_CORPUS_DIR); }

// Looks for the folder alone, so an empty folder counts as present and then yields no rows.
bool corpus_present() { return QDir(corpus_dir()).exists(); }

QString corpus_path(const QString& relative) { return corpus_dir() + QLatin1Char('/') + relative; }

// Every *.psd / *.psb below the corpus folder, relative paths, sorted.
QStringList corpus_files() {
    // A directory iterator promises no order, so the sort at the end is what gives the rows the
    // same order on every machine.
    QStringList files;
    QDirIterator it(corpus_dir(), {QStringLiteral("*.psd"), QStringLiteral("*.psb")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) files << QDir(corpus_dir()).relativeFilePath(it.next());
    files.sort();
    return files;
}

// An unreadable file and an empty one both come back as empty bytes. Comparing that with a
// non-empty document gives a first difference at offset 0, so the failure still shows.
bytes read_all(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QByteArray data = f.readAll();
    return bytes(data.begin(), data.end());
}

// Moves the bytes into an immutable shared buffer, the form in which open_bytes and
// set_linked_data receive them in these tests.
std::shared_ptr<const bytes> shared(bytes b) { return std::make_shared<const bytes>(std::move(b)); }

// Offset of the first difference, or -1 when equal (sizes included); readable in QCOMPARE.
qint64 first_difference(const bytes& a, const bytes& b) {
    // When one buffer is a prefix of the other, the result is the length of the shorter: {1, 2, 3}
    // against {1, 2} gives 2.
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i)
        if (a[i] != b[i]) return qint64(i);
    return a.size() == b.size() ? -1 : qint64(n);
}

// Takes the half-open range from begin to end and checks nothing: the caller must keep begin <=
// end <= b.size().
bytes slice(const bytes& b, std::size_t begin, std::size_t end) {
    return bytes(b.begin() + std::ptrdiff_t(begin), b.begin() + std::ptrdiff_t(end));
}

// Reads width bytes, 8 at most, as a big-endian number: 01 02 with width 2 gives 258. Reading
// through at() makes a position past the end throw std::out_of_range instead of touching foreign
// memory.
std::uint64_t be(const bytes& b, std::size_t at, int width) {
    std::uint64_t v = 0;
    for (int i = 0; i < width; ++i) v = (v << 8) | b.at(at + std::size_t(i));
    return v;
}

// The counterpart of be(), filling the field from its last byte backwards. Bits that do not fit in
// width are dropped, so 0x7FFFFFFF written with width 2 leaves FF FF.
void put_be(bytes& b, std::size_t at, std::uint64_t v, int width) {
    for (int i = width - 1; i >= 0; --i) {
        b.at(at + std::size_t(i)) = std::uint8_t(v & 0xFF);
        v >>= 8;
    }
}

// The layer tree as text: every field the codec reports, children in brackets.
std::string tree_text(const std::vector<psd::layer>& layers) {
    // Siblings are joined with ", ", and a smart object's id is added when there is one. A group
    // gets its brackets even when it has no children, so it can't be mistaken for a plain layer.
    // Two trees are compared by comparing these strings, which makes a failed QCOMPARE show the
    // differing layer.
    std::string out;
    for (const psd::layer& l : layers) {
        if (!out.empty()) out += ", ";
        out += std::string(psd::layer_kind_name(l.kind)) + ":" + l.name + ":" + (l.visible ? "v" : "h") +
               ":" + std::to_string(l.opacity) + ":" + l.blend_mode;
        if (!l.smart_object_id.empty()) out += ":" + l.smart_object_id;
        if (l.is_group()) out += "[" + tree_text(l.children) + "]";
    }
    return out;
}

// Gives version, channels, width x height, depth and colour mode in one string, so a single
// QCOMPARE covers the whole header.
std::string header_text(const psd::header& h) {
    return std::to_string(h.version) + " " + std::to_string(h.channels) + " " + std::to_string(h.width) +
           "x" + std::to_string(h.height) + " " + std::to_string(h.depth) + " " + std::to_string(h.color_mode);
}

// Where the sections lie, found independently of the codec from the length fields.
struct layout {
    // The *_field members are offsets of length fields, not of the data behind them; the *_end
    // members point one past the last byte of a section.
    std::size_t resources_field = 0;  // u32 length of the image resources section
    std::size_t resources_end = 0;
    std::size_t layer_field = 0;      // length of the layer and mask section
    // Bytes in the layer section's length field: 4 in a version 1 document, 8 in version 2.
    int layer_width = 4;
    std::size_t layer_end = 0;
};

// Walks the sections in file order, since each one's position depends on the length of the one
// before. The lengths are taken as they stand and may point past the end of a cut file, so a
// caller with such data has to clamp the result.
layout layout_of(const bytes& b) {
    layout l;
    // The header takes 26 bytes and the colour mode section follows with a u32 length. With no
    // colour mode data the resources length field is therefore at 26 + 4 + 0 = 30.
    l.resources_field = 26 + 4 + std::size_t(be(b, 26, 4));
    l.resources_end = l.resources_field + 4 + std::size_t(be(b, l.resources_field, 4));
    l.layer_field = l.resources_end;
    // The version is the u16 at offset 4, right behind the four signature bytes.
    l.layer_width = be(b, 4, 2) == 2 ? 8 : 4;
    l.layer_end = l.layer_field + std::size_t(l.layer_width) + std::size_t(be(b, l.layer_field, l.layer_width));
    return l;
}

// One image resource as offsets into the document. size is the length as stored, without padding,
// while end includes the padding byte and is where the next block starts.
struct resource_block {
    std::uint16_t id = 0;
    std::size_t size_field = 0;
    std::size_t data = 0;
    std::size_t size = 0;
    std::size_t end = 0;
};

std::vector<resource_block> resource_blocks(const bytes& b) {
    const layout l = layout_of(b);
    std::vector<resource_block> out;
    std::size_t pos = l.resources_field + 4;
    // 12 bytes is the smallest possible block: signature 4, id 2, an empty name padded to 2, and
    // the size field 4.
    while (pos + 12 <= l.resources_end) {
        resource_block r;
        r.id = std::uint16_t(be(b, pos + 4, 2));
        std::size_t name = b.at(pos + 6);
        // The name is a length byte plus text, padded together to an even count. An empty name
        // takes 2 bytes and puts the size field at pos + 8; a name of 3 characters takes 4 and
        // puts it at pos + 10.
        r.size_field = pos + 6 + name + 1 + ((name + 1) % 2);
        r.size = std::size_t(be(b, r.size_field, 4));
        r.data = r.size_field + 4;
        // Odd data is followed by one byte that size does not count: 5 bytes of data occupy 6.
        r.end = r.data + r.size + r.size % 2;
        out.push_back(r);
        pos = r.end;
    }
    return out;
}

// Checks the layout of every linked-file block in the layer and mask section: entries of u64
// length, each padded to a multiple of 4, filling the block exactly. Returns the number of
// blocks found, or -1 when one is malformed.
int check_linked_blocks(const bytes& doc) {
    // Searches the section byte by byte for the block keys instead of parsing the layer records,
    // so the result does not depend on the codec's own way of finding the blocks.
    const layout l = layout_of(doc);
    int found = 0;
    // The 16 bytes are the signature and key, 8 together, and the widest length field of 8, so the
    // reads below stay inside the section.
    for (std::size_t at = l.layer_field; at + 16 <= l.layer_end; ++at) {
        if (std::memcmp(doc.data() + at, "8BIMlnk", 7) != 0) continue;
        const char k = char(doc[at + 7]);
        if (k != 'D' && k != '2' && k != '3') continue;
        bool ok = false;
        // The length field may be 8 or 4 bytes wide, so both are tried and the block passes if its
        // entries fill it exactly under either reading.
        for (int width : {8, 4}) {
            const std::uint64_t length = be(doc, at + 8, width);
            const std::size_t data = at + 8 + std::size_t(width);
            // Each entry is padded to a multiple of 4, so a block length that is not such a
            // multiple can't be right for this width.
            if (length % 4 != 0 || data + length > l.layer_end) continue;
            std::size_t pos = data;
            const std::size_t end = data + std::size_t(length);
            while (pos + 8 <= end) {
                const std::uint64_t entry = be(doc, pos, 8);
                // Compared with what is left after the entry's own length field. The loop
                // condition guarantees at least 8 bytes up to end, so the subtraction can't go
                // below zero, and a huge entry value is caught before it is added to pos.
                if (entry > end - pos - 8) break;
                // An entry of 5 bytes gets 3 bytes of padding, one of 8 gets none. If the padding
                // would carry pos beyond end, the exact comparison after the loop fails.
                pos += 8 + std::size_t(entry) + std::size_t((4 - entry % 4) % 4);
            }
            // The second condition matters when an 8-byte length is read as 4 bytes: its upper
            // half is usually zero and would look like an empty block that is trivially filled.
            if (pos == end && pos > data) ok = true;
        }
        if (!ok) return -1;
        ++found;
    }
    return found;
}

// Creates the file or empties an existing one and returns the raw descriptor, negative on failure.
// extra_flags is added to the platform's own flags, which is how a test gets an output opened for
// appending.
int open_for_writing(const QString& path, int extra_flags) {
#ifdef _WIN32
    // _O_BINARY keeps the C runtime from turning line feed bytes into CR LF pairs. The cast is
    // possible because wchar_t has 16 bits on Windows, like the units of utf16().
    return ::_wopen(reinterpret_cast<const wchar_t*>(path.utf16()),
                    _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY | extra_flags, 0644);
#else
    return ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | extra_flags, 0644);
#endif
}

// Saves along the path real output files take, and returns what arrived on disk. The descriptor is
// opened and closed here, and the file is read back after the close. If it can't be opened the
// result is empty.
bytes save_through_fd(const psd::document& doc, const QString& path, int extra_flags = 0) {
    const int fd = open_for_writing(path, extra_flags);
    if (fd < 0) return {};
    psd::fd_sink sink(fd);
    doc.save(sink);
    ::close(fd);
    return read_all(path);
}

// A copy of the packet with a different length (grown or shrunk by delta bytes).
bytes resized_packet(bytes packet, int delta) {
    // The packet is taken by value, so the caller's copy keeps its old length. Growing appends
    // spaces. Shrinking cuts the tail and needs at least -delta bytes; the result need not be
    // well-formed XML, as these tests compare it byte by byte.
    if (delta >= 0)
        packet.insert(packet.end(), std::size_t(delta), ' ');
    else
        packet.resize(packet.size() - std::size_t(-delta));
    return packet;
}

// With photoshop set, only an embedded Photoshop document will do; without it, the first embedded
// file of whatever type is taken. The pointer leads into the document's own list, so copy what you
// need from it before editing the document. Null when nothing matches.
const psd::linked_file* first_embedded(const psd::document& doc, bool photoshop) {
    for (const psd::linked_file& f : doc.linked_files())
        if (f.embedded() && (!photoshop || f.is_photoshop)) return &f;
    return nullptr;
}

}  // namespace

// QtTest runs the private slots as tests and takes the rows of x() from the slot named x_data(),
// so a new test has to be declared here and both names must match. Q_OBJECT in a source file is
// also why the .moc file is included at the end.
class tst_psd_codec : public QObject {
    Q_OBJECT

private slots:
    void corpus_round_trip_data();
    void corpus_round_trip();
    void xmp_edit_data();
    void xmp_edit();
    void xmp_read_in_place_data();
    void xmp_read_in_place();
    void embedded_edit_data();
    void embedded_edit();
    void embedded_edit_in_every_block_kind_data();
    void embedded_edit_in_every_block_kind();
    void nested_embedded_documents();
    void layer_tree_data();
    void layer_tree();
    void group_nesting_is_limited();
    void bad_input_data();
    void bad_input();
    void corrupted_documents_fail_cleanly_data();
    void corrupted_documents_fail_cleanly();
    void descriptor_nesting_is_limited();
    void length_prefixed_region_data();
    void length_prefixed_region();
    void io_failures();
    void kernel_copy_refused_falls_back();
    void batch_reads_data();
    void batch_reads();
};

void tst_psd_codec::xmp_read_in_place_data() {
    QTest::addColumn<int>("size");
    // Large packets are read into memory of their own (on Linux a mapping in whole huge pages):
    // below, at and around the sizes where that starts and where a huge page ends.
    QTest::newRow("small") << 4000;
    // 1048575 bytes, one less than the next row, so the two lie on either side of the 1 MiB mark.
    QTest::newRow("just under 1 MiB") << (1 << 20) - 1;
    QTest::newRow("1 MiB") << (1 << 20);
    QTest::newRow("2 MiB") << (2 << 20);
    QTest::newRow("past 2 MiB") << (2 << 20) + 1;
    // Comes to 5246977 bytes, one more than a multiple of 4096, so the packet ends just inside a
    // new page.
    QTest::newRow("5 MiB and a bit") << (5 << 20) + 4097;
}

// A packet's bytes as a view: from a file (read once), from memory and from an edit (pointed at).
// Each view holds its bytes also after the document is gone, and a later edit does not change it.
void tst_psd_codec::xmp_read_in_place() {
    QFETCH(int, size);
    std::string packet(std::size_t(size), ' ');
    // Seeded with the size, so a row has the same content in every run. Random letters make a
    // shifted or repeated stretch show up, which uniform filler would hide.
    std::mt19937 random{std::uint32_t(size)};
    for (char& c : packet) c = char('a' + random() % 26);
    packet.front() = '<';
    packet.back() = '>';
    fixtures::doc_spec desc;
    desc.version = 2;
    desc.xmp = packet;
    desc.layers = {fixtures::layer_spec{}};
    QTemporaryDir dir;
    const std::string path = dir.filePath("packet.psb").toStdString();
    fixtures::write_document(desc, path);
    const bytes expected(packet.begin(), packet.end());
    // Copies what the view points at in the moment of the call. Calling it again on the same view
    // later is how the test finds out whether the bytes are still there.
    const auto as_bytes = [](const psd::byte_view& view) { return bytes(view.data, view.data + view.size); };

    // The file case: the view and the copying resource_data() must agree on the packet.
    auto from_file = psd::document::open_file(path);
    const std::optional<psd::byte_view> read = from_file->resource_view(1060);
    QVERIFY(read.has_value());
    QCOMPARE(first_difference(as_bytes(*read), expected), qint64(-1));
    QVERIFY(from_file->resource_data(1060) == expected);

    const auto whole = shared(read_all(QString::fromStdString(path)));
    auto from_memory = psd::document::open_bytes(whole);
    const std::optional<psd::byte_view> in_place = from_memory->resource_view(1060);
    QVERIFY(in_place.has_value());
    // Both ends of the view lie inside the buffer handed to open_bytes, which shows that the
    // packet was not copied.
    QVERIFY(in_place->data >= whole->data() && in_place->data + in_place->size <= whole->data() + whole->size());
    QCOMPARE(first_difference(as_bytes(*in_place), expected), qint64(-1));

    // Half the old length, so neither the old size nor the old bytes could pass for the edit.
    bytes edit = expected;
    edit.resize(edit.size() / 2);
    from_memory->set_resource_data(1060, edit);
    const std::optional<psd::byte_view> edited = from_memory->resource_view(1060);
    QVERIFY(edited.has_value());
    QCOMPARE(first_difference(as_bytes(*edited), edit), qint64(-1));

    // Replaces the edit that the third view still refers to. After that both documents are
    // destroyed, and all three views are read once more; a view that merely borrowed from its
    // document would now show other or freed bytes.
    from_memory->set_resource_data(1060, bytes(3, 'x'));
    from_file.reset();
    from_memory.reset();
    QCOMPARE(first_difference(as_bytes(*read), expected), qint64(-1));
    QCOMPARE(first_difference(as_bytes(*in_place), expected), qint64(-1));
    QCOMPARE(first_difference(as_bytes(*edited), edit), qint64(-1));
}

void tst_psd_codec::corpus_round_trip_data() {
    QTest::addColumn<QString>("file");
    // A skip in a data function skips the test itself as well, so corpus_round_trip need not check
    // for the corpus again.
    if (!corpus_present()) QSKIP("document corpus not found (../shared/corpus); corpus tests skipped");
    for (const QString& f : corpus_files()) QTest::newRow(qPrintable(f)) << f;
}

// Every corpus document opens, builds its tree and saves byte for byte, from a file and from
// memory, to memory and through a file descriptor; every embedded Photoshop document does too.
void tst_psd_codec::corpus_round_trip() {
    QFETCH(QString, file);
    const QString path = corpus_path(file);
    const bytes original = read_all(path);
    // read_all reports a failed open as empty bytes; without this check an unreadable file would
    // turn up as a codec failure further down.
    QVERIFY(!original.empty());

    // Declared outside the try block because the document is used in the rest of the test; the
    // catch turns an open error into a failure that shows the codec's own message.
    std::unique_ptr<psd::document> doc;
    try {
        doc = psd::document::open_file(path.toStdString());
    } catch (const std::exception& e) {
        QFAIL(e.what());
    }
    QVERIFY(!doc->modified());
    // The tree is built before the first save on purpose: reading the layers must not alter what
    // is written.
    const std::string tree = tree_text(doc->layers());

    QCOMPARE(first_difference(doc->save_bytes(), original), qint64(-1));
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The same document is saved a second time, now through a descriptor, so a save must leave the
    // document fit for another one.
    QCOMPARE(first_difference(save_through_fd(*doc, dir.filePath("copy.psd")), original), qint64(-1));

    // The same checks with the bytes in memory. Tree and header are compared with those of the
    // file-backed document, so the two kinds of source can't drift apart.
    auto in_memory = psd::document::open_bytes(shared(original));
    QCOMPARE(tree_text(in_memory->layers()), tree);
    QCOMPARE(header_text(in_memory->file_header()), header_text(doc->file_header()));
    QCOMPARE(first_difference(in_memory->save_bytes(), original), qint64(-1));

    for (const psd::linked_file& f : doc->linked_files()) {
        // External entries only refer to a file elsewhere, so they have no bytes to compare.
        if (!f.embedded()) continue;
        const bytes embedded = doc->linked_data(f.id);
        QCOMPARE(quint64(embedded.size()), quint64(f.data_size));
        // The bytes and size of other embedded files are checked above, but they can't be opened
        // as documents.
        if (!f.is_photoshop) continue;
        auto child = doc->open_linked(f.id);
        QCOMPARE(first_difference(child->save_bytes(), embedded), qint64(-1));
        QCOMPARE(first_difference(save_through_fd(*child, dir.filePath("child.psd")), embedded), qint64(-1));
        // Opens the child from the parent held in memory as well; up to here the children came
        // from the file.
        QCOMPARE(tree_text(in_memory->open_linked(f.id)->layers()), tree_text(child->layers()));
    }
}

void tst_psd_codec::xmp_edit_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("delta");
    if (!corpus_present()) QSKIP("document corpus not found (../shared/corpus); corpus tests skipped");
    for (const QString& f : corpus_files()) {
        // Each document is opened while the table is built, because only those that have resource
        // 1060, the XMP packet, can take part.
        auto doc = psd::document::open_file(corpus_path(f).toStdString());
        if (!doc->has_resource(1060)) continue;
        // Growing by 7 flips the packet between odd and even length, so its padding byte appears
        // or vanishes; shrinking by 12 leaves the padding as it was.
        QTest::addRow("%s grown by 7", qPrintable(f)) << f << 7;
        QTest::addRow("%s shrunk by 12", qPrintable(f)) << f << -12;
    }
}

// A new XMP packet of another length: the resource, its padding and the section length change,
// nothing else; the document reads back with the same header, tree and other resources.
void tst_psd_codec::xmp_edit() {
    QFETCH(QString, file);
    QFETCH(int, delta);
    const QString path = corpus_path(file);
    const bytes original = read_all(path);
    auto doc = psd::document::open_file(path.toStdString());
    // value() throws if the resource is missing, but the data function has already left such
    // documents out.
    const bytes packet = doc->resource_data(1060).value();
    const bytes edited_packet = resized_packet(packet, delta);
    doc->set_resource_data(1060, edited_packet);
    QVERIFY(doc->modified());
    // The edit must be visible in the open document at once, not just after saving and reopening.
    QVERIFY(doc->resource_data(1060) == edited_packet);

    const bytes saved = doc->save_bytes();
    QTemporaryDir dir;
    // Saving to memory and saving through a descriptor must agree for edited documents too.
    QCOMPARE(first_difference(save_through_fd(*doc, dir.filePath("edited.psd")), saved), qint64(-1));

    auto reopened = psd::document::open_bytes(shared(saved));
    QCOMPARE(header_text(reopened->file_header()), header_text(doc->file_header()));
    QCOMPARE(tree_text(reopened->layers()), tree_text(doc->layers()));
    QVERIFY(reopened->resource_data(1060) == edited_packet);

    // Every other resource is unchanged, in the same order.
    const auto before = resource_blocks(original), after = resource_blocks(saved);
    QCOMPARE(after.size(), before.size());
    // before.size() is no valid index and stands for "not found yet".
    std::size_t edited_index = before.size();
    for (std::size_t i = 0; i < before.size(); ++i) {
        QCOMPARE(after[i].id, before[i].id);
        // Only the first block with id 1060 counts as edited. If a document had a second one, it
        // would be compared like the others and have to be unchanged.
        if (before[i].id == 1060 && edited_index == before.size()) {
            edited_index = i;
            QCOMPARE(after[i].size, edited_packet.size());
            continue;
        }
        QVERIFY(slice(saved, after[i].data, after[i].data + after[i].size) ==
                slice(original, before[i].data, before[i].data + before[i].size));
    }
    QVERIFY(edited_index < before.size());

    // Outside the resource only the section length differs.
    const layout lo = layout_of(original), ls = layout_of(saved);
    // The block before and after the edit. Its position is the same in both files, its size is
    // not, so the slices below use rb's offsets for the original and ra's for the saved file.
    const resource_block& rb = before[edited_index];
    const resource_block& ra = after[edited_index];
    QCOMPARE(ls.resources_field, lo.resources_field);
    QCOMPARE(first_difference(slice(saved, 0, ls.resources_field), slice(original, 0, lo.resources_field)), qint64(-1));
    // The section must grow by as much as the block, padding included. For a packet going from 100
    // to 107 bytes, the block counted from its size field goes from 4 + 100 to 4 + 107 + 1, so the
    // section length rises by 8.
    QCOMPARE(qint64(ls.resources_end - ls.resources_field) - qint64(lo.resources_end - lo.resources_field),
             qint64(ra.end - ra.size_field) - qint64(rb.end - rb.size_field));
    // Covers the resources before the edited one and also its own signature, id and name, stopping
    // right before the size field.
    QCOMPARE(first_difference(slice(saved, ls.resources_field + 4, ra.size_field),
                              slice(original, lo.resources_field + 4, rb.size_field)), qint64(-1));
    // Starts behind the edited block's padding and runs to the end of the file: the remaining
    // resources, the layer section and the image data.
    QCOMPARE(first_difference(slice(saved, ra.end, saved.size()), slice(original, rb.end, original.size())),
             qint64(-1));
    QCOMPARE((ra.end - ra.data) % 2, std::size_t(0));
}

void tst_psd_codec::embedded_edit_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("photoshop");
    if (!corpus_present()) QSKIP("document corpus not found (../shared/corpus); corpus tests skipped");
    // Embedded Photoshop documents are edited through their own XMP; other embedded files get
    // some bytes appended.
    QTest::newRow("smart-object-slice.psd") << QStringLiteral("smart-object-slice.psd") << true;
    QTest::newRow("smart-object-slice.psb") << QStringLiteral("smart-object-slice.psb") << true;
    QTest::newRow("placedLayer.psd") << QStringLiteral("placedLayer.psd") << false;
    QTest::newRow("placedLayer.psb") << QStringLiteral("placedLayer.psb") << false;
    QTest::newRow("layers/smartobject-layer.psd") << QStringLiteral("layers/smartobject-layer.psd") << false;
    QTest::newRow("blend-modes/rgb-blend-modes.psd") << QStringLiteral("blend-modes/rgb-blend-modes.psd") << false;
}

// Replacing an embedded file with bytes of another length: the entry, its block and the layer
// and mask section are rebuilt around it; the rest of the document is untouched and every
// entry (also those after the edited one) reads back.
void tst_psd_codec::embedded_edit() {
    QFETCH(QString, file);
    QFETCH(bool, photoshop);
    const QString path = corpus_path(file);
    const bytes original = read_all(path);
    auto doc = psd::document::open_file(path.toStdString());
    const psd::linked_file* entry = first_embedded(*doc, photoshop);
    QVERIFY(entry);
    // A copy, because entry points into the list that the edit below changes.
    const std::string id = entry->id;
    const bytes old_data = doc->linked_data(id);

    bytes new_data;
    bytes child_packet;
    if (photoshop) {
        // The child is a document of its own: editing it does nothing to the parent until its
        // saved bytes are handed over with set_linked_data.
        auto child = doc->open_linked(id);
        QVERIFY(child->has_resource(1060));
        child_packet = resized_packet(child->resource_data(1060).value(), 5);
        child->set_resource_data(1060, child_packet);
        new_data = child->save_bytes();
    } else {
        new_data = old_data;
        new_data.insert(new_data.end(), {1, 2, 3, 4, 5});
    }
    // Equal sizes would mean that no length field had to change, and the test would prove little.
    QVERIFY(new_data.size() != old_data.size());

    // A copy and not a reference, so the sizes from before the edit are still there to compare
    // with.
    std::vector<psd::linked_file> entries_before = doc->linked_files();
    doc->set_linked_data(id, shared(new_data));
    QVERIFY(doc->modified());
    // The parent already answers with the new size and bytes before it is saved, and opening the
    // child again gives the edited packet.
    QCOMPARE(quint64(doc->find_linked(id)->data_size), quint64(new_data.size()));
    QVERIFY(doc->linked_data(id) == new_data);
    if (photoshop) QVERIFY(doc->open_linked(id)->resource_data(1060) == child_packet);

    const bytes saved = doc->save_bytes();
    QTemporaryDir dir;
    QCOMPARE(first_difference(save_through_fd(*doc, dir.filePath("edited.psd")), saved), qint64(-1));

    auto reopened = psd::document::open_bytes(shared(saved));
    QCOMPARE(header_text(reopened->file_header()), header_text(doc->file_header()));
    QCOMPARE(tree_text(reopened->layers()), tree_text(doc->layers()));
    QVERIFY(reopened->linked_data(id) == new_data);
    const auto& entries_after = reopened->linked_files();
    QCOMPARE(entries_after.size(), entries_before.size());
    for (std::size_t i = 0; i < entries_after.size(); ++i) {
        // Type, id and file type have to survive for the edited entry too, so they are compared
        // before the loop skips it.
        QCOMPARE(entries_after[i].type, entries_before[i].type);
        QCOMPARE(entries_after[i].id, entries_before[i].id);
        QCOMPARE(entries_after[i].file_type, entries_before[i].file_type);
        // The edited entry's size is meant to differ, and its bytes were compared above.
        if (entries_after[i].id == id) continue;
        QCOMPARE(quint64(entries_after[i].data_size), quint64(entries_before[i].data_size));
        if (entries_after[i].embedded())
            QVERIFY(reopened->linked_data(entries_after[i].id) == doc->linked_data(entries_after[i].id));
    }
    if (photoshop) {
        auto child = reopened->open_linked(id);
        QVERIFY(child->resource_data(1060) == child_packet);
    }

    // Everything before the layer and mask section and the image data after it are untouched,
    // and the section length grew by exactly what the file grew.
    const layout lo = layout_of(original), ls = layout_of(saved);
    QCOMPARE(ls.layer_field, lo.layer_field);
    QCOMPARE(first_difference(slice(saved, 0, ls.layer_field), slice(original, 0, lo.layer_field)), qint64(-1));
    // The section grew by as much as the whole file, so nothing outside it changed in size.
    QCOMPARE(qint64(ls.layer_end) - qint64(lo.layer_end), qint64(saved.size()) - qint64(original.size()));
    QCOMPARE(first_difference(slice(saved, ls.layer_end, saved.size()), slice(original, lo.layer_end, original.size())),
             qint64(-1));
    // The padding of entries to 4 bytes makes the file change in steps of 4: an entry going from
    // 100 to 105 bytes takes 108 with padding, and the file grows by 8. If the file had shrunk,
    // the unsigned difference would wrap, and its remainder by 4 would still be right.
    QCOMPARE((saved.size() - original.size()) % 4, std::size_t(0));
    // The original is checked first, which shows that the checker itself understands this file
    // before its verdict on the saved one counts.
    QCOMPARE(check_linked_blocks(original), 1);
    QCOMPARE(check_linked_blocks(saved), 1);

    // The other embedded files can't be opened as documents, so the streamed variant does not
    // apply to them.
    if (!photoshop) return;
    // The same edit without building the embedded bytes: the edited child is stored as a
    // document and streamed from the file when the parent is saved.
    auto streamed = psd::document::open_file(path.toStdString());
    // Opened from a fresh parent, because doc already contains the edit.
    auto child = streamed->open_linked(id);
    child->set_resource_data(1060, child_packet);
    // The size has to be known before anything is written, since the parent's length fields come
    // ahead of the embedded data.
    QCOMPARE(quint64(child->saved_size()), quint64(new_data.size()));
    // open_saved() shows the child as it would read back after a save. Its tree and packet must
    // match the edited child, although no bytes were built for it.
    auto check = child->open_saved();
    QCOMPARE(tree_text(check->layers()), tree_text(child->layers()));
    QVERIFY(check->resource_data(1060) == child_packet);
    streamed->set_linked_document(id, *child);
    child->set_resource_data(1060, bytes{'x'});  // later edits of the child are not stored
    // The parent's predicted size must include the child stored as a document.
    QCOMPARE(quint64(streamed->saved_size()), quint64(saved.size()));
    QCOMPARE(first_difference(save_through_fd(*streamed, dir.filePath("streamed.psd")), saved), qint64(-1));
    // A second save after the streamed one, now to memory: the stored child can be read more than
    // once.
    QCOMPARE(first_difference(streamed->save_bytes(), saved), qint64(-1));
    QVERIFY(streamed->linked_data(id) == new_data);
    QVERIFY(streamed->open_linked(id)->resource_data(1060) == child_packet);
}

void tst_psd_codec::embedded_edit_in_every_block_kind_data() {
    QTest::addColumn<int>("version");
    QTest::addColumn<QString>("key");
    // Two versions times three keys give six rows, named for example "PSB lnk2".
    for (int version : {1, 2})
        for (const char* key : {"lnkD", "lnk2", "lnk3"})
            QTest::addRow("%s %s", version == 1 ? "PSD" : "PSB", key) << version << QString::fromLatin1(key);
}

// Synthetic documents cover the block keys and length widths the corpus lacks: an embedded
// document followed by an external entry, placed by a "SoLd" and a "PlLd" layer.
void tst_psd_codec::embedded_edit_in_every_block_kind() {
    QFETCH(int, version);
    QFETCH(QString, key);

    // The child has the parent's version, an XMP packet to edit and one plain layer.
    fixtures::doc_spec child_plan;
    child_plan.version = version;
    child_plan.xmp = fixtures::xmp_packet({});
    fixtures::layer_spec child_layer;
    child_layer.name = "inside";
    child_plan.layers = {child_layer};
    const bytes child = fixtures::build_document(child_plan);
    // The same plan with three more spaces in the packet. The edited child thus comes from the
    // builder and not from the codec, so the expected bytes are independent of the code under
    // test.
    child_plan.xmp = *child_plan.xmp + "   ";
    const bytes edited_child = fixtures::build_document(child_plan);

    fixtures::doc_spec plan;
    plan.version = version;
    plan.linked_key = key.toStdString();
    // Two smart objects, one at the top level and one in a group. Each has the id of one linked
    // entry, and that id is what ties a layer to its file.
    fixtures::layer_spec embedded, linked, group;
    embedded.name = "Embedded";
    embedded.kind = fixtures::layer_spec::kind::smart;
    embedded.smart_id = "11111111-2222-3333-4444-555555555555";
    linked.name = "Linked";
    linked.kind = fixtures::layer_spec::kind::smart;
    linked.smart_id = "99999999-8888-7777-6666-555555555555";
    linked.legacy_placed = true;
    group.name = "Group";
    group.kind = fixtures::layer_spec::kind::group;
    group.blend = "pass";
    group.children = {linked};
    plan.layers = {embedded, group};
    fixtures::linked_spec data_entry, file_entry;
    data_entry.id = embedded.smart_id;
    data_entry.data = child;
    file_entry.id = linked.smart_id;
    file_entry.type = "liFE";
    // The embedded file comes first, so the external entry behind it has to move when the edit
    // makes the first one longer.
    plan.linked = {data_entry, file_entry};
    const bytes original = fixtures::build_document(plan);

    auto doc = psd::document::open_bytes(shared(original));
    QCOMPARE(first_difference(doc->save_bytes(), original), qint64(-1));
    const std::string tree = tree_text(doc->layers());
    // The text is spelled out in full, as this is a known document: the other round trips merely
    // compare two trees that the codec produced itself.
    QCOMPARE(QString::fromStdString(tree),
             QStringLiteral("smart_object:Embedded:v:255:norm:11111111-2222-3333-4444-555555555555, "
                            "group:Group:v:255:pass[smart_object:Linked:v:255:norm:"
                            "99999999-8888-7777-6666-555555555555]"));
    QVERIFY(doc->find_linked(embedded.smart_id)->is_photoshop);
    QVERIFY(!doc->find_linked(linked.smart_id)->embedded());
    QVERIFY(doc->linked_data(embedded.smart_id) == child);
    QCOMPARE(check_linked_blocks(original), 1);

    doc->set_linked_data(embedded.smart_id, shared(edited_child));
    const bytes saved = doc->save_bytes();
    QCOMPARE(check_linked_blocks(saved), 1);
    auto reopened = psd::document::open_bytes(shared(saved));
    QCOMPARE(tree_text(reopened->layers()), tree);
    QVERIFY(reopened->linked_data(embedded.smart_id) == edited_child);
    // Still two entries in the old order, with the external one second, although its position in
    // the file has changed.
    QCOMPARE(reopened->linked_files().size(), std::size_t(2));
    QCOMPARE(reopened->linked_files()[1].type, std::string("liFE"));
    QCOMPARE(reopened->linked_files()[1].id, linked.smart_id);
    QVERIFY(reopened->open_linked(embedded.smart_id)->resource_data(1060) ==
            bytes(child_plan.xmp->begin(), child_plan.xmp->end()));

    // Back to the original bytes gives the original document.
    reopened->set_linked_data(embedded.smart_id, shared(child));
    // Undoing the edit must also undo the lengths and padding, so nothing of the longer child may
    // be left behind.
    QCOMPARE(first_difference(reopened->save_bytes(), original), qint64(-1));
}

// Edits two levels deep: a document embedded in a document embedded in the file. Stored as
// bytes or as documents, both give the same file, and it reads back level by level.
void tst_psd_codec::nested_embedded_documents() {
    // Builds one level. With embedded null it is the innermost document with a plain layer;
    // otherwise its layer is a smart object whose linked entry contains the given bytes under id.
    auto build = [](const std::string& packet, const bytes* embedded, const std::string& id) {
        fixtures::doc_spec plan;
        plan.version = 2;
        plan.xmp = packet;
        fixtures::layer_spec layer;
        layer.name = "Level";
        if (embedded) {
            layer.kind = fixtures::layer_spec::kind::smart;
            layer.smart_id = id;
            fixtures::linked_spec entry;
            entry.id = id;
            entry.data = *embedded;
            plan.linked = {entry};
        }
        plan.layers = {layer};
        return fixtures::build_document(plan);
    };
    const std::string inner_id = "inner-0000", middle_id = "middle-000";
    // Has to go from the inside out, because each level contains the finished bytes of the one
    // below.
    const bytes inner = build(fixtures::xmp_packet({}), nullptr, "");
    const bytes middle = build(fixtures::xmp_packet({}), &inner, inner_id);
    const bytes outer = build(fixtures::xmp_packet({}), &middle, middle_id);
    const bytes new_packet{'<', 'x', '/', '>'};

    // As bytes, inside out.
    auto by_bytes = psd::document::open_bytes(shared(outer));
    // One open document for each level. A change to i1 reaches m1 only when it is stored there.
    auto m1 = by_bytes->open_linked(middle_id);
    auto i1 = m1->open_linked(inner_id);
    i1->set_resource_data(1060, new_packet);
    // The order counts: the middle document has to receive the new inner bytes before it is saved
    // for the outer one, or the outer file would contain the old packet.
    m1->set_linked_data(inner_id, shared(i1->save_bytes()));
    by_bytes->set_linked_data(middle_id, shared(m1->save_bytes()));
    const bytes expected = by_bytes->save_bytes();

    // As documents, nothing built until the file is written.
    QTemporaryDir dir;
    const QString path = dir.filePath("outer.psb");
    {
        // The block closes the file, and with that flushes it, before open_file reads it.
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(reinterpret_cast<const char*>(outer.data()), qint64(outer.size()));
    }
    auto streamed = psd::document::open_file(path.toStdString());
    auto m2 = streamed->open_linked(middle_id);
    auto i2 = m2->open_linked(inner_id);
    i2->set_resource_data(1060, new_packet);
    // Inner before middle here as well: a parent keeps the child as it was when stored, so an edit
    // put into m2 after the next line would not reach the output.
    m2->set_linked_document(inner_id, *i2);
    streamed->set_linked_document(middle_id, *m2);
    QCOMPARE(first_difference(save_through_fd(*streamed, dir.filePath("streamed.psb")), expected), qint64(-1));

    auto reopened = psd::document::open_bytes(shared(expected));
    QVERIFY(reopened->open_linked(middle_id)->open_linked(inner_id)->resource_data(1060) == new_packet);
    // Goes down through all levels of the edited document without its output being reopened from
    // disk.
    QVERIFY(streamed->open_saved()->open_linked(middle_id)->open_linked(inner_id)->resource_data(1060) == new_packet);
}

void tst_psd_codec::layer_tree_data() {
    QTest::addColumn<QStringList>("records");  // bottom to top: "name" or "name/divider type"
    QTest::addColumn<QString>("expected");     // top to bottom

    // Read from the end, as the tree is: outer/2 opens a group, c lies in it, inner/1 opens a
    // second one with b, the first end/3 closes inner, a is in outer again, and the last end/3
    // closes outer.
    QTest::newRow("nested groups") << QStringList{"end/3", "a", "end/3", "b", "inner/1", "c", "outer/2"}
                                   << "outer[c, inner[b], a]";
    QTest::newRow("empty group") << QStringList{"x", "end/3", "g/2", "y"} << "y, g[], x";
    // With no group open, the divider has nothing to close. It stays in the list as an ordinary
    // pixel layer, so the record is not lost.
    QTest::newRow("bounding divider without its group")
        << QStringList{"x", "end/3", "y"} << "y, end(pixel), x";
    // A group that is never closed takes in everything below it, down to the last record.
    QTest::newRow("group without bounding divider")
        << QStringList{"x", "g/1", "y"} << "y, g[x]";
    // Both groups are still open when the records run out, and each must end up in its parent.
    QTest::newRow("unclosed nested groups") << QStringList{"x", "inner/2", "y", "outer/1"}
                                            << "outer[y, inner[x]]";
    QTest::newRow("type 0 divider is no group marker") << QStringList{"x", "d/0", "y"} << "y, d, x";
    QTest::newRow("no layers") << QStringList{} << "";
}

// Records stored bottom to top become a tree listed top to bottom; broken group markers never
// lose a record.
void tst_psd_codec::layer_tree() {
    QFETCH(QStringList, records);
    QFETCH(QString, expected);
    std::vector<psd::layer_record> list;
    for (const QString& r : records) {
        psd::layer_record rec;
        const QStringList parts = r.split(QLatin1Char('/'));
        rec.info.name = parts[0].toStdString();
        // -1 stands for a record without a divider, as distinct from a divider of type 0.
        rec.divider = parts.size() > 1 ? parts[1].toInt() : -1;
        // Plain records are given the kind type, not pixel, so "(pixel)" in an expected text can
        // come only from build_layer_tree turning a stray divider into a layer.
        rec.info.kind = rec.divider >= 1 && rec.divider <= 3 ? psd::layer_kind::group : psd::layer_kind::type;
        list.push_back(rec);
    }
    // A std::function, because the lambda calls itself for the children and a lambda held in an
    // auto variable can't name itself.
    std::function<QString(const std::vector<psd::layer>&)> text = [&](const std::vector<psd::layer>& layers) {
        QStringList out;
        for (const psd::layer& l : layers) {
            QString s = QString::fromStdString(l.name);
            if (l.is_group())
                s += QLatin1Char('[') + text(l.children) + QLatin1Char(']');
            else if (l.kind == psd::layer_kind::pixel)
                s += QStringLiteral("(pixel)");
            out << s;
        }
        return out.join(QStringLiteral(", "));
    };
    QCOMPARE(text(psd::build_layer_tree(list)), expected);
}

// Nesting is bounded, so nothing that walks the tree recursively can exhaust the stack.
void tst_psd_codec::group_nesting_is_limited() {
    auto nested = [](std::size_t depth) {
        // The bottom half of the records closes groups and the top half opens them: depth 2 gives
        // 3, 3, 1, 1, which is one group inside another.
        std::vector<psd::layer_record> records(2 * depth);
        for (std::size_t i = 0; i < depth; ++i) {
            records[i].divider = 3;
            records[depth + i].divider = 1;
        }
        return records;
    };
    std::vector<psd::layer> tree = psd::build_layer_tree(nested(psd::max_group_depth));
    std::size_t depth = 0;
    // Each level has exactly one group, so following the first child counts the levels; the empty
    // innermost group ends the loop.
    for (const std::vector<psd::layer>* level = &tree; !level->empty(); level = &level->front().children) ++depth;
    QCOMPARE(depth, psd::max_group_depth);
    // A single level more has to fail, so the pair of checks pins the limit exactly.
    QVERIFY_THROWS_EXCEPTION(psd::format_error, psd::build_layer_tree(nested(psd::max_group_depth + 1)));
}

void tst_psd_codec::bad_input_data() {
    QTest::addColumn<psd::bytes>("data");
    QTest::addColumn<QString>("message");  // expected start of the message; empty: any

    QTest::newRow("empty") << bytes{} << "not a Photoshop document";
    QTest::newRow("three bytes") << bytes{'8', 'B', 'P'} << "not a Photoshop document";
    bytes garbage(4096);
    // A fixed seed, so that a failure can be repeated with the same bytes.
    std::mt19937 random(7);
    for (auto& b : garbage) b = std::uint8_t(random());
    QTest::newRow("garbage") << garbage << "not a Photoshop document";

    // The rows cut from corpus documents need the corpus; the three above run without it.
    if (!corpus_present()) return;
    // One document of each file kind, so the length fields are damaged in both widths.
    for (const char* name : {"group.psd", "smart-object-slice.psb"}) {
        const bytes doc = read_all(corpus_path(QString::fromLatin1(name)));
        const layout l = layout_of(doc);
        auto row = [&](const char* what, bytes data, const char* message = "") {
            QTest::addRow("%s: %s", name, what) << data << QString::fromLatin1(message);
        };
        auto truncated = [&](std::size_t size) { return slice(doc, 0, size); };
        // Works on a fresh copy, so a row differs from the intact document in one field and a
        // rejection can be traced to it.
        auto changed = [&](std::size_t at, std::uint64_t value, int width) {
            bytes b = doc;
            put_be(b, at, value, width);
            return b;
        };
        // As text this is "8BPX": only the last of the four signature bytes is wrong, so a check
        // of fewer bytes would let it through.
        row("wrong signature", changed(0, 0x38425058, 4), "not a Photoshop document");
        row("version 3", changed(4, 3, 2), "unsupported document version 3");
        row("version 0", changed(4, 0, 2), "unsupported document version 0");
        // 12 bytes end inside the 26-byte header. The next row, with 27, has the full header and
        // one byte of the colour mode length.
        row("cut in the header", truncated(12), "truncated");
        row("cut before the colour mode data", truncated(27), "truncated");
        // From here on no message is given, so bad_input accepts whatever format_error comes
        // first.
        row("cut in the image resources", truncated(l.resources_field + 40));
        // Leaves two bytes of the layer section's length field.
        row("cut after the image resources", truncated(l.resources_end + 2));
        row("cut in the layer records", truncated(l.layer_field + 200));
        row("cut at the end of the layer section", truncated(l.layer_end - 1));
        // Close to the top of the u32 range: added to offset 30 in 32-bit arithmetic it would wrap
        // round to 14 and look like a valid position.
        row("colour mode data past the end", changed(26, 0xFFFFFFF0u, 4));
        row("image resources past the end", changed(l.resources_field, 0xFFFFFFF0u, 4));
        row("first resource past its section",
            changed(resource_blocks(doc).front().size_field, 0xFFFFFF00u, 4));
        // All ones in the width this document uses, the largest length the field can hold.
        row("layer section past the end",
            changed(l.layer_field, l.layer_width == 8 ? ~std::uint64_t(0) : 0xFFFFFFFFu, l.layer_width));
        // The layer info length is the first field inside the layer and mask section and has the
        // same width as the section's own length.
        const std::size_t info = l.layer_field + std::size_t(l.layer_width);
        // Set to the full length of the section. As the info starts one length field later, it
        // overruns the section by just those 4 or 8 bytes.
        row("layer info past its section",
            changed(info, be(doc, l.layer_field, l.layer_width), l.layer_width));
        // The layer count is a signed 16-bit number behind the info length. 0x7FFF is 32767, far
        // more records than the section has room for.
        row("absurd layer count", changed(info + std::size_t(l.layer_width), 0x7FFF, 2));
        // -32768 has no positive counterpart in 16 bits, so a reader that takes the absolute value
        // has to do it in a wider type.
        row("absurd negative layer count", changed(info + std::size_t(l.layer_width), 0x8000, 2));
    }
}

// Malformed documents are rejected with a format_error, never a crash or another exception.
void tst_psd_codec::bad_input() {
    QFETCH(psd::bytes, data);
    QFETCH(QString, message);
    // Only format_error is caught; an exception of another kind leaves the function and makes the
    // test fail.
    try {
        psd::document::open_bytes(shared(data));
        QFAIL("a malformed document was accepted");
    } catch (const psd::format_error& e) {
        // Compares just the beginning, so a message may go on with details. An empty expectation
        // accepts whatever text there is.
        if (!message.isEmpty()) QVERIFY2(QString::fromUtf8(e.what()).startsWith(message), e.what());
    }
}

void tst_psd_codec::corrupted_documents_fail_cleanly_data() {
    QTest::addColumn<QString>("file");
    if (!corpus_present()) QSKIP("document corpus not found (../shared/corpus); corpus tests skipped");
    for (const char* name : {"group.psd", "layer_comps.psb", "smart-object-slice.psb", "placedLayer.psd",
                             "text.psd", "16bit5x5.psb"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

// Cuts and overwritten fields anywhere in the metadata: opening either fails with a format_error
// or gives a document that still saves byte for byte (and whose embedded files read back).
void tst_psd_codec::corrupted_documents_fail_cleanly() {
    QFETCH(QString, file);
    const bytes doc = read_all(corpus_path(file));
    // Damage stays within the header, resources and layer section. The clamp keeps the positions
    // inside the file whatever its length fields say.
    const std::size_t metadata_end = std::min(layout_of(doc).layer_end, doc.size());

    // Returns an empty string when the outcome is acceptable and otherwise a description of the
    // problem, which the caller reports together with the position.
    auto exercise = [](const bytes& data) -> QString {
        try {
            auto d = psd::document::open_bytes(shared(data));
            // The text is thrown away; the call is there to build the tree and walk through all of
            // it.
            tree_text(d->layers());
            // What was opened must be written back as it was, damage included, since nothing was
            // edited.
            if (first_difference(d->save_bytes(), data) != -1) return QStringLiteral("saved differently");
            for (const psd::linked_file& f : d->linked_files()) {
                if (!f.embedded()) continue;
                const bytes embedded = d->linked_data(f.id);
                if (f.is_photoshop) {
                    // Damage may lie inside the embedded document alone. The parent is still valid
                    // then, so a format_error from the child is a proper outcome and must not end
                    // the check of the other entries.
                    try {
                        if (d->open_linked(f.id)->save_bytes() != embedded)
                            return QStringLiteral("embedded document saved differently");
                    } catch (const psd::format_error&) {
                    }
                }
            }
        } catch (const psd::format_error&) {
        } catch (const std::exception& e) {
            // Exceptions such as std::bad_alloc or std::out_of_range end up here, because
            // format_error has been caught before.
            return QStringLiteral("unexpected exception: ") + QString::fromUtf8(e.what());
        }
        return {};
    };

    for (std::size_t i = 0; i < 97; ++i) {
        // 97 evenly spaced cuts, starting with the empty file. With 9700 bytes of metadata they
        // fall at 0, 100 and so on up to 9600, so none of them leaves the metadata whole.
        const std::size_t cut = metadata_end * i / 97;
        const QString problem = exercise(slice(doc, 0, cut));
        QVERIFY2(problem.isEmpty(), qPrintable(QStringLiteral("cut at %1: %2").arg(cut).arg(problem)));
    }
    // The fixed seed makes the 400 changes the same in every run, so a reported value and position
    // can be reproduced.
    std::mt19937 random(2024);
    // Values at the edges of signed and unsigned ranges, where length and count arithmetic tends
    // to go wrong.
    const std::uint32_t values[] = {0, 1, 3, 0x7F, 0xFF, 0x7FFFFFFF, 0xFFFFFFFF, 0x80000000};
    for (int i = 0; i < 400; ++i) {
        bytes data = doc;
        // Stops 4 bytes short of the end, so that the widest field written below still fits into
        // the metadata.
        const std::size_t at = random() % (metadata_end - 4);
        // Every third round writes a random number, the other two pick one of the eight edge
        // values.
        const std::uint32_t value = (i % 3 == 0) ? std::uint32_t(random()) : values[random() % 8];
        // One to four bytes wide, at whatever position came up, so fields are also hit partially
        // or across a border. Only the low bytes are written: 0x80000000 in a single byte is just
        // 0.
        put_be(data, at, value, int(1 + random() % 4));
        const QString problem = exercise(data);
        QVERIFY2(problem.isEmpty(), qPrintable(QStringLiteral("value %1 at %2: %3").arg(value).arg(at).arg(problem)));
    }
}

// A descriptor bomb: nesting beyond the limit is a format_error, not a stack overflow.
void tst_psd_codec::descriptor_nesting_is_limited() {
    // Writes depth descriptors, each inside the one before, and an empty one at the core. Even
    // levels go through a list, odd ones contain the next object directly, so both ways of nesting
    // count towards the limit.
    auto nested = [](int depth) {
        bytes b;
        auto u32 = [&](std::uint32_t v) { for (int s = 24; s >= 0; s -= 8) b.push_back(std::uint8_t(v >> s)); };
        // Copies exactly four characters, so it fits nothing but four-letter codes.
        auto text = [&](const char* t) { b.insert(b.end(), t, t + 4); };
        for (int i = 0; i < depth; ++i) {
            u32(0);  // name
            // A length of zero announces a four-character code instead of a longer string; the
            // item's key below uses the same form.
            u32(0);
            text("null");  // class id
            u32(1);        // one item
            u32(0);
            text("Chld");  // its key
            text(i % 2 ? "Objc" : "VlLs");
            if (i % 2 == 0) {
                // The list has one element, and the element's type comes before it.
                u32(1);
                text("Objc");
            }
        }
        // The innermost descriptor: no name, the same class id and zero items.
        u32(0);
        u32(0);
        text("null");
        u32(0);
        return shared(b);
    };
    // Moderate nesting has to pass. Nothing may be left unread afterwards, which shows that each
    // level was skipped by its exact length.
    for (int depth : {10, 30}) {
        auto data = nested(depth);
        auto src = psd::make_memory_source(data);
        psd::cursor c(*src, 0, src->size(), "descriptor");
        psd::skip_descriptor(c);
        QCOMPARE(c.remaining(), std::uint64_t(0));
    }
    // About 3.2 MB, 32 bytes a level on average: a small file could bring this much nesting, so
    // the limit must stop the recursion long before the data ends.
    auto data = nested(100000);
    auto src = psd::make_memory_source(data);
    psd::cursor c(*src, 0, src->size(), "descriptor");
    QVERIFY_THROWS_EXCEPTION(psd::format_error, psd::skip_descriptor(c));
}

void tst_psd_codec::length_prefixed_region_data() {
    QTest::addColumn<psd::bytes>("data");
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("overrun");  // message for a region past the end; empty: default
    QTest::addColumn<QString>("error");    // expected message; empty: the region is read

    // A length field, three counted bytes 'a' 'b' 'c', then 'd' that belongs to the parent.
    QTest::newRow("4-byte length") << bytes{0, 0, 0, 3, 'a', 'b', 'c', 'd'} << 4 << QString() << QString();
    QTest::newRow("8-byte length") << bytes{0, 0, 0, 0, 0, 0, 0, 3, 'a', 'b', 'c', 'd'} << 8 << QString()
                                   << QString();
    // Here the length itself can't be read. The message is the general one although a text for
    // overruns is given, because that text applies only once a length is known.
    QTest::newRow("length field cut short") << bytes{0, 0, 0} << 4 << QStringLiteral("thing past the end")
                                            << QStringLiteral("truncated thing");
    // Nine bytes are announced and two are there; without a text of its own the overrun is
    // reported with the default message.
    QTest::newRow("region past the end") << bytes{0, 0, 0, 9, 'a', 'b'} << 4 << QString()
                                         << QStringLiteral("truncated thing");
    QTest::newRow("region past the end, named") << bytes{0, 0, 0, 9, 'a', 'b'} << 4
                                                << QStringLiteral("thing past the end")
                                                << QStringLiteral("thing past the end");
    QTest::newRow("length that would wrap") << bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xF0, 'a'} << 8
                                            << QString() << QStringLiteral("truncated thing");
}

// A length-prefixed region is read through a cursor confined to it: the inner reader cannot run
// past it, and the outer one goes on after it whatever the inner one left unread.
void tst_psd_codec::length_prefixed_region() {
    QFETCH(psd::bytes, data);
    QFETCH(int, width);
    QFETCH(QString, overrun);
    QFETCH(QString, error);
    auto src = psd::make_memory_source(shared(data));
    psd::cursor outer(*src, 0, src->size(), "outer");
    // Declared outside the try block so that the characters passed to length_prefixed as a plain
    // pointer outlive the cursor.
    const std::string overrun_text = overrun.toStdString();
    try {
        psd::cursor inner =
            outer.length_prefixed(width, "thing", overrun.isEmpty() ? nullptr : overrun_text.c_str());
        // Getting here means the region was accepted, which is right only for rows that expect no
        // error.
        QVERIFY2(error.isEmpty(), "a region past the end was accepted");
        QCOMPARE(inner.remaining(), std::uint64_t(3));
        QCOMPARE(inner.u8(), std::uint8_t('a'));
        // The two bytes after 'a', most significant first: 0x6263.
        QCOMPARE(inner.u16(), std::uint16_t(('b' << 8) | 'c'));
        try {
            inner.u8();  // 'd' is there, but outside the region
            QFAIL("read past the region");
        } catch (const psd::format_error& e) {
            QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("truncated thing"));
        }
        // The outer cursor already stands behind the region, and the failed read of the inner one
        // has not moved it.
        QCOMPARE(outer.u8(), std::uint8_t('d'));
        QCOMPARE(outer.remaining(), std::uint64_t(0));
    } catch (const psd::format_error& e) {
        // A row that expects success has an empty error text, which no real message equals, so an
        // unwanted format_error fails here too.
        QCOMPARE(QString::fromUtf8(e.what()), error);
    }
}

// Operating-system failures are io_errors carrying the system's message.
void tst_psd_codec::io_failures() {
    QTemporaryDir dir;
    try {
        psd::document::open_file(dir.filePath("missing.psd").toStdString());
        QFAIL("opened a missing file");
    } catch (const psd::io_error& e) {
#ifndef _WIN32
        // Equality and not a partial match: the message is the system's text and nothing else.
        QCOMPARE(QString::fromUtf8(e.what()), QString::fromUtf8(std::strerror(ENOENT)));
#else
        QVERIFY(*e.what() != '\0');  // the system's own text
#endif
    }
    // On Linux a directory can be opened for reading like a file and fails only when it is read,
    // so a successful open is not proof enough.
    QVERIFY_THROWS_EXCEPTION(psd::io_error, psd::document::open_file(dir.path().toStdString()));

#ifdef _WIN32
    QSKIP("no full device to write to");
#else
    if (!corpus_present()) QSKIP("document corpus not found (../shared/corpus)");
    auto doc = psd::document::open_file(corpus_path(QStringLiteral("group.psd")).toStdString());
    // Linux's /dev/full accepts being opened, but writing to it fails with "no space left on
    // device", which gives a full disk on demand.
    const int fd = ::open("/dev/full", O_WRONLY);
    if (fd < 0) QSKIP("/dev/full is not available");
    psd::fd_sink full(fd);
    try {
        doc->save(full);
        ::close(fd);
        // QFAIL leaves the function, so the descriptor is closed before it here and again
        // separately in the handler.
        QFAIL("saving to a full device succeeded");
    } catch (const psd::io_error& e) {
        ::close(fd);
        QCOMPARE(QString::fromUtf8(e.what()), QString::fromUtf8(std::strerror(ENOSPC)));
    }
#endif
}

void tst_psd_codec::batch_reads_data() {
    // 7 and 8 lie on either side of the lower threshold, 128 and 129 on either side of the upper
    // one, and 300 takes more than two full calls.
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("pastTheEnd");  // the last request runs past the end of the file
    // Around the smallest batch sent together and the most sent in one call.
    for (int count : {1, 7, 8, 128, 129, 300})
        QTest::newRow(qPrintable(QStringLiteral("%1 reads").arg(count))) << count << false;
    QTest::newRow("7 reads, the last past the end") << 7 << true;
    QTest::newRow("300 reads, the last past the end") << 300 << true;
}

// Many small reads of one file made together give exactly the file's bytes, however many there
// are; a read past the file's end is an io_error, as a single read's.
void tst_psd_codec::batch_reads() {
    QFETCH(int, count);
    QFETCH(bool, pastTheEnd);
    QTemporaryDir dir;
    const QString path = dir.filePath("data.bin");
    // 1 MiB of seeded random bytes, so data read from a wrong offset is very unlikely to match.
    QByteArray data(1 << 20, '\0');
    std::mt19937 random(7);
    for (char& c : data) c = char(random());
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(data), qint64(data.size()));
    }
    std::vector<psd::batch_read::request> requests(static_cast<std::size_t>(count));
    // Has its final length from the start and each buffer is sized once, before its address goes
    // into a request, so the addresses stay valid.
    std::vector<std::vector<char>> into(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        // The sizes repeat every 13 requests: i = 0 gives 1, i = 12 gives 37, i = 13 gives 1
        // again.
        const std::size_t size = std::size_t(1 + i % 13 * 3);  // 1 to 37 bytes
        into[std::size_t(i)].assign(size, '\0');
        // Keeps offset + size below the file's length, so these reads lie entirely inside the
        // file. They may overlap and come in no order.
        requests[std::size_t(i)].offset = random() % (std::uint64_t(data.size()) - size);
        requests[std::size_t(i)].dst = into[std::size_t(i)].data();
        requests[std::size_t(i)].size = size;
    }
    // With 7 requests the last one wants 19 bytes and starts 9 before the end, so it is cut short.
    // With 300 it wants 1 byte and starts exactly at the end, so it finds nothing.
    if (pastTheEnd) requests.back().offset = std::uint64_t(data.size()) - requests.back().size / 2;
    const int fd = psd::file_io::open_read_only(path.toStdString());
    try {
        psd::batch_read::read_all(fd, requests.data(), requests.size());
        psd::file_io::close_file(fd);
        // Reaching this line in a row with a read past the end means the short read went
        // unnoticed.
        QVERIFY(!pastTheEnd);
    } catch (const psd::io_error&) {
        psd::file_io::close_file(fd);
        QVERIFY(pastTheEnd);
        // After a failure the buffers are not compared: the batch as a whole failed, and what each
        // one holds is not checked.
        return;
    }
    for (int i = 0; i < count; ++i) {
        const psd::batch_read::request& r = requests[std::size_t(i)];
        QVERIFY2(std::memcmp(r.dst, data.constData() + r.offset, r.size) == 0, qPrintable(QString::number(i)));
    }
}

// Where the kernel refuses to copy between the two files (here: an output opened for appending),
// the sink reports it and the document is copied through a buffer instead.
void tst_psd_codec::kernel_copy_refused_falls_back() {
    if (!corpus_present()) QSKIP("document corpus not found (../shared/corpus)");
    const QString path = corpus_path(QStringLiteral("smart-object-slice.psb"));
    // Opened from the file and not from memory, because a copy between two files needs a source
    // that is a file.
    auto doc = psd::document::open_file(path.toStdString());
    QTemporaryDir dir;
    // Linux refuses its in-kernel file copies when the output was opened with O_APPEND. The file
    // starts out empty, so appending must still give the same bytes as ordinary writing.
    QCOMPARE(first_difference(save_through_fd(*doc, dir.filePath("appended.psb"), O_APPEND), read_all(path)),
             qint64(-1));
}

// Creates a core application without a GUI, so the tests run on machines without a display.
QTEST_GUILESS_MAIN(tst_psd_codec)
#include "tst_psd_codec.moc"
