// Removal of photoshop:DocumentAncestors and xmpMM:History from XMP packets: matching by
// namespace, counting, the exact bytes written back, and packets that must be left alone. The
// one-pass editor is checked against its exact bytes and against the tree-based reference, which
// must accept, count and (but for its serialisation) write the same.
#include "slim/xml_rules.h"
#include "slim/xmp.h"
#include "slim/xmp_tree.h"

#include "psd/document.h"
#include "psd_builder.h"

#include <QtCore/QByteArray>
#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtTest/QtTest>

#include <pugixml.hpp>

#include <set>

namespace {

// Literal bytes, embedded NULs included.
template <std::size_t N>
QByteArray bytes(const char (&text)[N]) {
    // N counts the terminating NUL of the literal, which is dropped. Giving the length is what
    // keeps inner NULs: bytes("\0\0\0\0") has four bytes, where a constructor that looks for the
    // end of the string would see none.
    return QByteArray(text, int(N - 1));
}

// The one-pass editor without a block size, so the result is not padded. The tests with a block
// size call clean_xmp_packet directly.
slim::xmp_result clean(const QByteArray& packet) {
    return slim::clean_xmp_packet(reinterpret_cast<const std::uint8_t*>(packet.constData()),
                                  std::size_t(packet.size()));
}

// The tree-based editor on the same input. It rewrites the root element from its tree, which is
// why its expected bytes differ from those of the one-pass editor in most rows that remove
// something.
slim::xmp_result reference(const QByteArray& packet) {
    return slim::clean_xmp_packet_tree(reinterpret_cast<const std::uint8_t*>(packet.constData()),
                                       std::size_t(packet.size()));
}

// Makes a copy, so the result stays valid when the vector it came from is gone.
QByteArray to_bytes(const std::vector<std::uint8_t>& data) {
    return QByteArray(reinterpret_cast<const char*>(data.data()), int(data.size()));
}

// The text with each piece cut out where it first occurs (after the previous cut): what the one-pass
// editor writes when the pieces are the removed elements.
QByteArray without(QByteArray text, std::initializer_list<QByteArray> pieces) {
    // After a cut, from points to where the piece began, so an equal piece is next sought behind
    // it. Cutting X twice from "aXbX" gives "abX" with from at 1, then finds the second X at 2 and
    // leaves "ab". Pieces must therefore be listed in the order in which they occur.
    int from = 0;
    for (const QByteArray& piece : pieces) {
        from = text.indexOf(piece, from);
        Q_ASSERT(from >= 0);
        text.remove(from, piece.size());
    }
    return text;
}

// A packet as Photoshop writes it, and what must come back: the root element inside the same
// wrapper (without the padding), original prefixes and declarations, text and indentation
// untouched, attributes on one line.
const char realistic_packet[] =
    "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\" x:xmptk=\"Adobe XMP Core 5.6-c140 79.160451, 2017/05/06-01:08:21        \">\n"
    "   <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
    "      <rdf:Description rdf:about=\"\"\n"
    "            xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\"\n"
    "            xmlns:photoshop=\"http://ns.adobe.com/photoshop/1.0/\"\n"
    "            xmlns:xmpMM=\"http://ns.adobe.com/xap/1.0/mm/\"\n"
    "            xmlns:stEvt=\"http://ns.adobe.com/xap/1.0/sType/ResourceEvent#\">\n"
    "         <xmp:CreatorTool>Adobe Photoshop CC 2019 (Windows) &amp; friends</xmp:CreatorTool>\n"
    "         <photoshop:ColorMode>3</photoshop:ColorMode>\n"
    "         <photoshop:DocumentAncestors>\n"
    "            <rdf:Bag>\n"
    "               <rdf:li>adobe:docid:photoshop:0b1c2d3e-0000-11e9-8000-000000001234</rdf:li>\n"
    "               <rdf:li>xmp.did:5a96c401-ab9c-1177-97ef-96ca454b82b7</rdf:li>\n"
    "            </rdf:Bag>\n"
    "         </photoshop:DocumentAncestors>\n"
    "         <xmpMM:InstanceID>xmp.iid:5a96c402-ab9c-1177-97ef-96ca454b82b7</xmpMM:InstanceID>\n"
    "         <xmpMM:History>\n"
    "            <rdf:Seq>\n"
    "               <rdf:li rdf:parseType=\"Resource\">\n"
    "                  <stEvt:action>created</stEvt:action>\n"
    "                  <stEvt:when>2019-03-01T10:00:00+08:00</stEvt:when>\n"
    "               </rdf:li>\n"
    "            </rdf:Seq>\n"
    "         </xmpMM:History>\n"
    "      </rdf:Description>\n"
    "   </rdf:RDF>\n"
    "</x:xmpmeta>\n"
    "                                                                                                    \n"
    "<?xpacket end=\"w\"?>";

// What the reference gives for realistic_packet. Besides the two removed elements, the attributes
// move onto one line and the white space between the root and the trailer is gone. A line of nine
// blanks remains where an element stood, since the text around it is kept.
const char realistic_cleaned[] =
    "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\" x:xmptk=\"Adobe XMP Core 5.6-c140 79.160451, 2017/05/06-01:08:21        \">\n"
    "   <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
    "      <rdf:Description rdf:about=\"\""
    " xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\""
    " xmlns:photoshop=\"http://ns.adobe.com/photoshop/1.0/\""
    " xmlns:xmpMM=\"http://ns.adobe.com/xap/1.0/mm/\""
    " xmlns:stEvt=\"http://ns.adobe.com/xap/1.0/sType/ResourceEvent#\">\n"
    "         <xmp:CreatorTool>Adobe Photoshop CC 2019 (Windows) &amp; friends</xmp:CreatorTool>\n"
    "         <photoshop:ColorMode>3</photoshop:ColorMode>\n"
    "         \n"
    "         <xmpMM:InstanceID>xmp.iid:5a96c402-ab9c-1177-97ef-96ca454b82b7</xmpMM:InstanceID>\n"
    "         \n"
    "      </rdf:Description>\n"
    "   </rdf:RDF>\n"
    "</x:xmpmeta>"
    "<?xpacket end=\"w\"?>";

// What the one-pass editor writes: the packet without the bytes of the two removed elements, every
// other byte (attribute layout, padding, line ends) as it was.
const char realistic_kept[] =
    "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\" x:xmptk=\"Adobe XMP Core 5.6-c140 79.160451, 2017/05/06-01:08:21        \">\n"
    "   <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
    "      <rdf:Description rdf:about=\"\"\n"
    "            xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\"\n"
    "            xmlns:photoshop=\"http://ns.adobe.com/photoshop/1.0/\"\n"
    "            xmlns:xmpMM=\"http://ns.adobe.com/xap/1.0/mm/\"\n"
    "            xmlns:stEvt=\"http://ns.adobe.com/xap/1.0/sType/ResourceEvent#\">\n"
    "         <xmp:CreatorTool>Adobe Photoshop CC 2019 (Windows) &amp; friends</xmp:CreatorTool>\n"
    "         <photoshop:ColorMode>3</photoshop:ColorMode>\n"
    "         \n"
    "         <xmpMM:InstanceID>xmp.iid:5a96c402-ab9c-1177-97ef-96ca454b82b7</xmpMM:InstanceID>\n"
    "         \n"
    "      </rdf:Description>\n"
    "   </rdf:RDF>\n"
    "</x:xmpmeta>\n"
    "                                                                                                    \n"
    "<?xpacket end=\"w\"?>";

// The root element of a packet as the tree-based reference writes it (pugixml's raw form), or
// empty when pugixml cannot read the packet: two packets with the same root element give the same
// bytes, however their source spelled it.
QByteArray root_as_written(const std::vector<std::uint8_t>& packet) {
    // NULs at the end are padding and not part of the XML, so they are left out of the length
    // handed to the parser. The test for size > 0 ends the loop on a packet made of NULs alone.
    std::size_t size = packet.size();
    while (size > 0 && packet[size - 1] == 0) --size;
    pugi::xml_document doc;
    // pugixml drops text nodes of pure white space unless parse_ws_pcdata is set; without the
    // flag, two packets that differ in their indentation would compare equal. The default options
    // skip comments, instructions and the declaration, so these play no part in the comparison.
    if (!doc.load_buffer(packet.data(), size, pugi::parse_default | pugi::parse_ws_pcdata, pugi::encoding_utf8))
        return {};
    // pugixml hands over its output in pieces, in as many calls as it likes, so write must append.
    struct writer : pugi::xml_writer {
        QByteArray text;
        void write(const void* data, std::size_t n) override { text.append(static_cast<const char*>(data), int(n)); }
    } out;
    // Prints the root element alone, without added indentation; what lies outside the root is the
    // business of wrapper_of.
    doc.document_element().print(out, "", pugi::format_raw, pugi::encoding_utf8);
    return out.text;
}

// The wrapper of a packet: its header up to the "?>" and its trailer (NULs after it dropped), or
// empty parts when it has none.
QByteArray wrapper_of(const std::vector<std::uint8_t>& packet) {
    // Gives header and trailer with a '|' between them, so that a packet with one part missing
    // cannot look like one that lacks the other. A packet with neither gives "|".
    QByteArray text = to_bytes(packet);
    while (text.endsWith('\0')) text.chop(1);
    // A header counts only at the very first byte; white space, a byte order mark or an XML
    // declaration in front of it leaves this part empty.
    const QByteArray header = text.startsWith("<?xpacket begin") ? text.left(text.indexOf("?>") + 2) : QByteArray();
    const int trailer = text.lastIndexOf("<?xpacket end");
    // Everything from the trailer to the end is taken, so white space behind the trailer shows up
    // as a difference too.
    return header + '|' + (trailer < 0 ? QByteArray() : text.mid(trailer));
}

// The XMP packet of a document and those of the PSD/PSB documents embedded in it at any depth,
// each named by where it lies. An embedded document the codec cannot open is left out, as the
// worker skips it.
void collect_packets(const psd::document& doc, const QString& where, std::set<std::string>& seen,
                     QList<QPair<QString, psd::byte_view>>& out) {
    // A document without an XMP resource adds nothing itself, but the walk still goes on into its
    // linked files.
    if (const auto packet = doc.resource_view(slim::xmp_resource_id)) out.append({where, *packet});
    for (const psd::linked_file& entry : doc.linked_files()) {
        // The insert stands last on purpose: an id is marked as seen only when the entry has
        // passed the tests before it. Because the set is shared by the whole walk, an object
        // embedded in several places is visited once, and a chain of documents that leads back to
        // itself comes to an end.
        if (!entry.embedded() || !entry.is_photoshop || !entry.readable || !seen.insert(entry.id).second) continue;
        std::unique_ptr<psd::document> child;
        try {
            child = doc.open_linked(entry.id);
        } catch (const std::exception&) {
            continue;
        }
        // The name grows with the depth, as in "a.psd > first id > second id", so a failed check
        // tells in which embedded document the packet lies.
        collect_packets(*child, where + " > " + QString::fromStdString(entry.id), seen, out);
    }
}

// These are macros and not constants because the test packets join them with the literals beside
// them at compile time, and bytes() needs one array whose length is known.
#define PS "http://ns.adobe.com/photoshop/1.0/"
#define MM "http://ns.adobe.com/xap/1.0/mm/"

}  // namespace

// Most tests give one input to both editors and compare the outcome with bytes written out by
// hand. That way a fault that both share is still caught, which comparing the two editors with
// each other would miss.
class tst_xmp : public QObject {
    Q_OBJECT

private slots:
    // All rows are well-formed input that must be accepted. A row with removed at 0 has empty
    // expected values, because an editor that removes nothing returns no packet.
    void packet_data() {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<int>("removed");
        QTest::addColumn<QByteArray>("output");  // exact bytes the tree-based reference writes when removed > 0
        QTest::addColumn<QByteArray>("kept");    // exact bytes the one-pass editor writes when removed > 0

        QByteArray in = bytes("<r xmlns:photoshop=\"" PS "\" xmlns:xmpMM=\"" MM "\"><photoshop:DocumentAncestors>"
                              "<b/></photoshop:DocumentAncestors><k>1</k><xmpMM:History/></r>");
        // The element k between the two properties must survive, which shows that the two cuts are
        // made separately and not as one span.
        QTest::newRow("standard prefixes, both properties")
            << in << 2 << bytes("<r xmlns:photoshop=\"" PS "\" xmlns:xmpMM=\"" MM "\"><k>1</k></r>")
            << without(in, {"<photoshop:DocumentAncestors><b/></photoshop:DocumentAncestors>", "<xmpMM:History/>"});
        in = bytes("<r xmlns:xmpMM=\"" MM "\"><xmpMM:History/><t>a&#xD;b</t></r>");
        // XML turns a literal carriage return into a line feed on reading. Written out raw, the
        // character would therefore change its value the next time the packet is read; as a
        // reference it survives.
        QTest::newRow("a carriage return from a reference stays a reference")
            << in << 1 << bytes("<r xmlns:xmpMM=\"" MM "\"><t>a&#xD;b</t></r>") << without(in, {"<xmpMM:History/>"});
        in = bytes("<r xmlns:ps=\"" PS "\" xmlns:mm=\"" MM "\"><ps:DocumentAncestors/><mm:History/>"
                   "<ps:ColorMode>3</ps:ColorMode></r>");
        // The prefix is only a local name for the namespace address, so ps and mm must match just
        // as the usual prefixes do.
        QTest::newRow("other prefixes for the same namespaces")
            << in << 2 << bytes("<r xmlns:ps=\"" PS "\" xmlns:mm=\"" MM "\"><ps:ColorMode>3</ps:ColorMode></r>")
            << without(in, {"<ps:DocumentAncestors/>", "<mm:History/>"});
        in = bytes("<r><DocumentAncestors xmlns=\"" PS "\"/><History xmlns=\"" MM "\"><x/></History><History/></r>");
        // The third element, a History without any namespace, must stay: the local name alone is
        // not a match.
        QTest::newRow("default namespace on the property")
            << in << 2 << bytes("<r><History/></r>") << bytes("<r><History/></r>");
        in = bytes("<r xmlns=\"" MM "\"><History/><Other/></r>");
        // The History element has neither prefix nor declaration and takes its namespace from the
        // root, so the editor must carry declarations down to the children.
        QTest::newRow("default namespace inherited")
            << in << 1 << bytes("<r xmlns=\"" MM "\"><Other/></r>") << without(in, {"<History/>"});
        // The declaration sits on the element that uses it, so an element's own attributes must be
        // read before its name is resolved. The two results differ in form: the reference writes
        // the emptied root as <r/>, the one-pass editor leaves both of its tags.
        QTest::newRow("prefix declared on the property itself")
            << bytes("<r><p:History xmlns:p=\"" MM "\"/></r>") << 1 << bytes("<r/>") << bytes("<r></r>");
        // The inner declaration holds for d and its content alone. The first element is foreign
        // and kept; the second, after d has ended, has the outer meaning of the prefix again and
        // goes. An editor that forgot to restore the outer binding would keep both.
        QTest::newRow("prefix rebound to another namespace inside")
            << bytes("<r xmlns:photoshop=\"" PS "\"><d xmlns:photoshop=\"http://example.com/other/\">"
                     "<photoshop:DocumentAncestors/></d><photoshop:DocumentAncestors/></r>")
            << 1
            << bytes("<r xmlns:photoshop=\"" PS "\"><d xmlns:photoshop=\"http://example.com/other/\">"
                     "<photoshop:DocumentAncestors/></d></r>")
            << bytes("<r xmlns:photoshop=\"" PS "\"><d xmlns:photoshop=\"http://example.com/other/\">"
                     "<photoshop:DocumentAncestors/></d></r>");
        // An empty xmlns takes the default namespace away again, so History inside s belongs to
        // none.
        QTest::newRow("default namespace undeclared inside")
            << bytes("<r xmlns=\"" MM "\"><s xmlns=\"\"><History/></s></r>") << 0 << QByteArray() << QByteArray();
        // The prefix xmpMM is bound here to the namespace of the other property. Name and
        // namespace must match as a pair, so History in that namespace stays.
        QTest::newRow("same local names in foreign namespaces kept")
            << bytes("<r xmlns:photoshop=\"http://example.com/photoshop/\" xmlns:xmpMM=\"" PS "\">"
                     "<photoshop:DocumentAncestors/><xmpMM:History/><History/></r>")
            << 0 << QByteArray() << QByteArray();
        // Three elements match, but the two inner ones vanish with the outer one, so the count is
        // 1.
        QTest::newRow("match inside a removed element counted once")
            << bytes("<r xmlns:xmpMM=\"" MM "\"><xmpMM:History><xmpMM:History/>"
                     "<photoshop:DocumentAncestors xmlns:photoshop=\"" PS "\"/></xmpMM:History></r>")
            << 1 << bytes("<r xmlns:xmpMM=\"" MM "\"/>") << bytes("<r xmlns:xmpMM=\"" MM "\"></r>");
        // The end of a removed element is its own end tag, not that of an element of the same name inside.
        in = bytes("<r xmlns:xmpMM=\"" MM "\"><xmpMM:History><xmpMM:History><xmpMM:History></xmpMM:History>"
                   "</xmpMM:History></xmpMM:History ><a/></r>");
        // The editor has to count the levels: stopping at the first end tag would leave
        // "</xmpMM:History></xmpMM:History >" behind and break the packet. The blank before the
        // last '>' is allowed in an end tag.
        QTest::newRow("same name nested inside a removed element")
            << in << 1 << bytes("<r xmlns:xmpMM=\"" MM "\"><a/></r>") << bytes("<r xmlns:xmpMM=\"" MM "\"><a/></r>");
        // The root matches by name and namespace too, but without a root there would be no
        // document. Its child is not protected and is counted.
        QTest::newRow("root is never removed")
            << bytes("<xmpMM:History xmlns:xmpMM=\"" MM "\"><xmpMM:History/></xmpMM:History>") << 1
            << bytes("<xmpMM:History xmlns:xmpMM=\"" MM "\"/>")
            << bytes("<xmpMM:History xmlns:xmpMM=\"" MM "\"></xmpMM:History>");
        in = bytes("<x xmlns:rdf=\"R\" xmlns:photoshop=\"" PS "\"><rdf:Description><photoshop:DocumentAncestors/>"
                   "</rdf:Description><rdf:Description><a/><photoshop:DocumentAncestors/></rdf:Description></x>");
        // Here without() gets the same piece twice and finds the second one behind the first cut.
        QTest::newRow("matches in several descriptions")
            << in << 2
            << bytes("<x xmlns:rdf=\"R\" xmlns:photoshop=\"" PS "\"><rdf:Description/>"
                     "<rdf:Description><a/></rdf:Description></x>")
            << without(in, {"<photoshop:DocumentAncestors/>", "<photoshop:DocumentAncestors/>"});
        // Attributes are not elements: the abbreviated RDF form stays as it is.
        QTest::newRow("properties written as attributes kept")
            << bytes("<rdf:Description xmlns:rdf=\"R\" xmlns:xmpMM=\"" MM "\" xmlns:photoshop=\"" PS "\""
                     " xmpMM:History=\"x\" photoshop:DocumentAncestors=\"y\"/>")
            << 0 << QByteArray() << QByteArray();
        in = bytes("<r xmlns:xmpMM=\"" MM "\" a=\"&quot;q&quot; &lt; &#38;\"><t>a &amp; b &#x263A; &gt;</t>"
                   "<![CDATA[<raw & text>]]><xmpMM:History/></r>");
        // The reference decodes and writes anew: &#38; comes back as &amp; and &#x263A; as the
        // three bytes of the character. The one-pass editor copies both as they were spelled.
        QTest::newRow("text, references and CDATA survive")
            << in << 1
            << bytes("<r xmlns:xmpMM=\"" MM "\" a=\"&quot;q&quot; &lt; &amp;\"><t>a &amp; b \xE2\x98\xBA &gt;</t>"
                     "<![CDATA[<raw & text>]]></r>")
            << without(in, {"<xmpMM:History/>"});
        // Markup-like text in comments, CDATA, instructions and attribute values is not markup; a
        // removed element's comments, CDATA and instructions go with it.
        in = bytes("<r xmlns:xmpMM=\"" MM "\"><!-- <xmpMM:History/> --><![CDATA[<xmpMM:History/>]]>"
                   "<?pi <xmpMM:History/>?><t a='<xmpMM:History/>&gt;'/>"
                   "<xmpMM:History a=\"x>y\" b='1'\r\n\t><!-- </xmpMM:History> --><![CDATA[</xmpMM:History>]]>"
                   "<?pi </xmpMM:History>?>&lt;/xmpMM:History&gt;</xmpMM:History\n></r>");
        // The replace changes in itself before it becomes the input, because a raw '<' is not
        // allowed in an attribute value. In the removed element, the '>' within a="x>y" must not
        // end the start tag, and the end tags in its comment, CDATA and instruction must not end
        // the element.
        QTest::newRow("markup inside comments, CDATA and instructions")
            << in.replace("<t a='<xmpMM:History/>&gt;'/>", "<t a='xmpMM:History/&gt;'/>") << 1
            << bytes("<r xmlns:xmpMM=\"" MM "\"><![CDATA[<xmpMM:History/>]]><t a=\"xmpMM:History/>\"/></r>")
            << bytes("<r xmlns:xmpMM=\"" MM "\"><!-- <xmpMM:History/> --><![CDATA[<xmpMM:History/>]]>"
                     "<?pi <xmpMM:History/>?><t a='xmpMM:History/&gt;'/></r>");
        // A header is one only as the packet's first node; the trailer only as its last.
        in = bytes("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
                   "<!-- c -->\n<r xmlns:xmpMM=\"" MM "\"> <!-- inside --> <xmpMM:History/> <?pi x?> </r>\n"
                   "<?xpacket end=\"w\"?>\n   ");
        // The XML declaration comes first here, so the xpacket line behind it is no header for the
        // reference and is dropped along with the comment. The trailer counts although white space
        // follows it. The one-pass editor keeps all of this.
        QTest::newRow("declaration and comments dropped, trailer kept")
            << in << 1 << bytes("<r xmlns:xmpMM=\"" MM "\">    </r><?xpacket end=\"w\"?>")
            << without(in, {"<xmpMM:History/>"});
        in = bytes("  <?xpacket  begin='' id='x'?>\r\n<!-- c --><r xmlns:xmpMM=\"" MM "\"><xmpMM:History/></r>"
                   "\n \n<?xpacket end='r'  ?>\0\0");
        // The blanks in front and the comment behind cost the header its place in the reference's
        // output, while the trailer keeps its single quotes and double blank.
        QTest::newRow("wrapper kept byte for byte, comment after the header")
            << in << 1 << bytes("<r xmlns:xmpMM=\"" MM "\"/><?xpacket end='r'  ?>") << without(in, {"<xmpMM:History/>"});
        in = bytes("<?xpacket begin='' id='x'?>\r\n<r xmlns:xmpMM=\"" MM "\"><xmpMM:History/></r><?xpacket end='w'?>");
        // The header stands at the first byte and nothing but a line break separates it from the
        // root, so the reference keeps it, line break included. Compare the row above.
        QTest::newRow("wrapper with the line break after the header")
            << in << 1 << bytes("<?xpacket begin='' id='x'?>\r\n<r xmlns:xmpMM=\"" MM "\"/><?xpacket end='w'?>")
            << without(in, {"<xmpMM:History/>"});
        in = bytes("<r xmlns:xmpMM=\"" MM "\"><?xpacket begin='' id='x'?><xmpMM:History/><?xpacket end='w'?></r>");
        // Inside the root these are ordinary instructions: the reference drops them and the
        // one-pass editor leaves them in place. A search for the trailer by its text alone would
        // be misled here.
        QTest::newRow("xpacket instructions inside the root are not a wrapper")
            << in << 1 << bytes("<r xmlns:xmpMM=\"" MM "\"/>") << without(in, {"<xmpMM:History/>"});
        in = bytes("\xEF\xBB\xBF<r xmlns:xmpMM=\"" MM "\"><xmpMM:History/></r>");
        // The three bytes of the mark in front of the root are accepted by both editors; the
        // reference leaves them out and the one-pass editor keeps them.
        QTest::newRow("byte order mark")
            << in << 1 << bytes("<r xmlns:xmpMM=\"" MM "\"/>") << without(in, {"<xmpMM:History/>"});
        in = bytes("<r xmlns:xmpMM=\"" MM "\"><xmpMM:History/></r>\n\0\0\0\0");
        // NULs at the end are accepted as padding, unlike the NUL within the text in
        // malformed_data. The one-pass editor writes them back.
        QTest::newRow("NUL padding after the packet")
            << in << 1 << bytes("<r xmlns:xmpMM=\"" MM "\"/>") << without(in, {"<xmpMM:History/>"});
        // Line ends, tabs and new lines in values, quotes and spacing in tags: all kept as written.
        in = bytes("<r\r\n  xmlns:xmpMM='" MM "'\tb=\"1\r\n2\" ><t>a\r\nb\rc</t\t><xmpMM:History>\r\n</xmpMM:History><e></e></r >");
        // The reference applies XML's rules for reading: CR LF and a lone CR become LF in text,
        // and the line break in the value of b becomes one blank. It also shortens <e></e>. The
        // one-pass editor does none of this and cuts out the removed element alone.
        QTest::newRow("line ends and tag layout")
            << in << 1 << bytes("<r xmlns:xmpMM=\"" MM "\" b=\"1 2\"><t>a\nb\nc</t><e/></r>")
            << without(in, {"<xmpMM:History>\r\n</xmpMM:History>"});
        // The rules both editors share (names, namespaces, references, control characters): the
        // comparison with the reference cannot see a fault in them, these rows must.
        QTest::newRow("namespaces that only look like the properties' kept")
            << bytes("<r xmlns:photoshop=\"http://ns.adobe.com/photoshop/1.0\" xmlns:xmpMM=\"http://ns.adobe.com/xap/1.0/MM/\""
                     " xmlns:p=\"" PS "\" xmlns:m=\"" MM "\"><photoshop:DocumentAncestors/><xmpMM:History/>"
                     "<p:documentAncestors/><m:history/><p:History/><m:DocumentAncestors/></r>")
            << 0 << QByteArray() << QByteArray();
        in = bytes("<r xmlns:xmpMM=\"" MM "\" a=\"&apos;&#9;&#x10FFFF;&#xE000;\"><t>&#xFFFD;&#65;&#x1F600;</t><xmpMM:History/></r>");
        // U+10FFFF is the last character there is, U+E000 the first after the surrogates and
        // U+FFFD the last before the two forbidden ones. The tab in the attribute must come back
        // as a reference, since a raw one would be read as a blank.
        QTest::newRow("references at the edges of the characters XML allows")
            << in << 1
            << bytes("<r xmlns:xmpMM=\"" MM "\" a=\"'&#09;\xF4\x8F\xBF\xBF\xEE\x80\x80\"><t>\xEF\xBF\xBD" "A\xF0\x9F\x98\x80</t></r>")
            << without(in, {"<xmpMM:History/>"});
        // Long runs of text, read sixteen bytes at a time: bytes of 0x7F and above (UTF-8) are
        // characters, at any place in a run and in its last, partial, piece.
        in = bytes("<r xmlns:xmpMM=\"" MM "\" a=\"\xE5\x9B\xBE\xE5\xB1\x82 \x7F \xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\x7F\">"
                   "<t>\xE6\x96\x87\xE6\xA1\xA3\xE6\x96\x87\xE6\xA1\xA3\xE6\x96\x87\xE6\xA1\xA3\x7F\xE6\x96\x87\xE6\xA1\xA3\x7F</t>"
                   "<!-- \xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\x7F --><xmpMM:History/></r>");
        // In a signed char, bytes from 0x80 on are negative and so lie below 0x20; a careless
        // comparison would take this text for control characters and refuse the packet.
        QTest::newRow("long UTF-8 text and DEL characters")
            << in << 1
            << bytes("<r xmlns:xmpMM=\"" MM "\" a=\"\xE5\x9B\xBE\xE5\xB1\x82 \x7F \xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\x7F\">"
                     "<t>\xE6\x96\x87\xE6\xA1\xA3\xE6\x96\x87\xE6\xA1\xA3\xE6\x96\x87\xE6\xA1\xA3\x7F\xE6\x96\x87\xE6\xA1\xA3\x7F</t></r>")
            << without(in, {"<xmpMM:History/>"});
        QTest::newRow("nothing to remove")
            << bytes("<r xmlns:photoshop=\"" PS "\"><photoshop:ColorMode>3</photoshop:ColorMode></r>") << 0
            << QByteArray() << QByteArray();
        // An empty packet counts as read with nothing to remove, and so do NULs alone in the next
        // row. White space alone is refused, as malformed_data shows.
        QTest::newRow("empty") << QByteArray() << 0 << QByteArray() << QByteArray();
        QTest::newRow("NULs only") << bytes("\0\0\0\0") << 0 << QByteArray() << QByteArray();
    }

    // Runs both editors on the row. They must agree on acceptance and count, while the bytes are
    // checked against a separate expectation for each.
    void packet() {
        QFETCH(QByteArray, input);
        QFETCH(int, removed);
        QFETCH(QByteArray, output);
        QFETCH(QByteArray, kept);
        const slim::xmp_result tree = reference(input);
        QVERIFY(tree.parsed);
        QCOMPARE(tree.removed, removed);
        // An empty packet here means that the input can stay as it is; the caller must go by the
        // count, not by the returned bytes.
        if (removed > 0) QCOMPARE(to_bytes(tree.packet), output);
        else QVERIFY(tree.packet.empty());

        const slim::xmp_result result = clean(input);
        QVERIFY(result.parsed);
        QCOMPARE(result.removed, removed);
        if (removed > 0) QCOMPARE(to_bytes(result.packet), kept);
        else QVERIFY(result.packet.empty());
    }

    // Not XML, or XML that only a DTD could give meaning to: left alone, whatever it contains.
    void malformed_data() {
        // Nearly all rows contain an element that would be removed if the packet were accepted, so
        // a wrong acceptance shows up as a count and not just as a flag.
        QTest::addColumn<QByteArray>("input");
        const QByteArray history = "<xmpMM:History/>";
        // The removable element comes before the point where the fault shows. An editor that works
        // from front to back has already found it by then and must give up what it has gathered.
        QTest::newRow("truncated") << bytes("<r xmlns:xmpMM=\"" MM "\"><xmpMM:History/><a>");
        QTest::newRow("mismatched tags") << bytes("<r xmlns:xmpMM=\"" MM "\"><xmpMM:History/></x>");
        QTest::newRow("white space only") << bytes("  \n ");
        QTest::newRow("not XML at all") << bytes("8BIM\x04\x24 binary");
        QTest::newRow("two root elements") << bytes("<r xmlns:xmpMM=\"" MM "\"><xmpMM:History/></r><r/>");
        QTest::newRow("text after the root") << bytes("<r xmlns:xmpMM=\"" MM "\"><xmpMM:History/></r>junk");
        // The entity b would expand to eight times ten letters, 80 characters. The packet is
        // refused because of its DTD, before any question of expansion.
        QTest::newRow("DTD with entities")
            << bytes("<!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">]>"
                     "<r xmlns:xmpMM=\"" MM "\"><xmpMM:History/><t>&b;</t></r>");
        // Even a DTD that defines nothing leads to refusal, so no declaration has to be
        // understood.
        QTest::newRow("DTD without entities")
            << bytes("<!DOCTYPE r><r xmlns:xmpMM=\"" MM "\"><xmpMM:History/></r>");
        // Without a DTD, XML knows five named entities: lt, gt, amp, quot and apos. Any other name
        // has no value.
        QTest::newRow("undefined entity")
            << bytes("<r xmlns:xmpMM=\"" MM "\"><xmpMM:History/><t>&undefined;</t></r>");
        QTest::newRow("undefined entity in an attribute")
            << bytes("<r xmlns:xmpMM=\"" MM "\" a=\"&undefined;\"><xmpMM:History/></r>");
        QTest::newRow("bare ampersand") << bytes("<r xmlns:xmpMM=\"" MM "\"><xmpMM:History/><t>a & b</t></r>");
        QTest::newRow("reference to NUL") << bytes("<r xmlns:xmpMM=\"" MM "\"><xmpMM:History/><t>a&#0;b</t></r>");
        QTest::newRow("control character") << bytes("<r xmlns:xmpMM=\"" MM "\"><xmpMM:History/><t>a\x01</t></r>");
        // Only NULs at the end count as padding; one in the middle is a forbidden character.
        QTest::newRow("NUL inside") << bytes("<r xmlns:xmpMM=\"" MM "\"><xmpMM:History/><t>a\0b</t></r>");
        // The one-pass editor looks for control characters only in what markup does not check
        // byte by byte: each such place, inside and outside the root.
        QTest::newRow("control character in an attribute value")
            << bytes("<r xmlns:xmpMM=\"" MM "\" a=\"x\x02y\"><xmpMM:History/></r>");
        // The content of an element about to be removed must be checked as strictly as the rest:
        // whether a packet is accepted may not depend on whether the fault would have disappeared
        // with the element.
        QTest::newRow("control character in a removed element's attribute")
            << bytes("<r xmlns:xmpMM=\"" MM "\"><xmpMM:History a=\"\x1F\"/></r>");
        QTest::newRow("control character in a removed element's text")
            << bytes("<r xmlns:xmpMM=\"" MM "\"><xmpMM:History>\x1B</xmpMM:History></r>");
        QTest::newRow("control character in a comment")
            << bytes("<r xmlns:xmpMM=\"" MM "\"><!-- \x0B --><xmpMM:History/></r>");
        QTest::newRow("control character in a comment before the root")
            << bytes("<!--\x0C--><r xmlns:xmpMM=\"" MM "\"><xmpMM:History/></r>");
        // 0x7F is allowed by XML 1.0 and 0x10 is not, so the refusal comes from the second byte.
        QTest::newRow("control character in CDATA")
            << bytes("<r xmlns:xmpMM=\"" MM "\"><xmpMM:History/><t><![CDATA[\x7F\x10]]></t></r>");
        // The literal is split after \x01 because a hexadecimal escape takes in every hexadecimal
        // digit that follows, and b is one.
        QTest::newRow("control character in an instruction")
            << bytes("<r xmlns:xmpMM=\"" MM "\"><?pi a\x01" "b?><xmpMM:History/></r>");
        QTest::newRow("control character in the trailer")
            << bytes("<r xmlns:xmpMM=\"" MM "\"><xmpMM:History/></r><?xpacket end=\"w\x01\"?>");
        QTest::newRow("control character in the XML declaration")
            << bytes("<?xml version=\"1.0\x05\"?><r xmlns:xmpMM=\"" MM "\"><xmpMM:History/></r>");
        QTest::newRow("control character before the root")
            << bytes("\x0C<r xmlns:xmpMM=\"" MM "\"><xmpMM:History/></r>");
        // The tab, 0x09, is proper white space between attributes; 0x0E right after it is not.
        QTest::newRow("control character between attributes")
            << bytes("<r xmlns:xmpMM=\"" MM "\"\x09\x0E a=\"1\"><xmpMM:History/></r>");
        QTest::newRow("control character in an end tag")
            << bytes("<r xmlns:xmpMM=\"" MM "\"><xmpMM:History/></r\x1F>");
        // The NUL is not at the end because "<x>" follows, so it is not padding and the packet is
        // refused.
        QTest::newRow("data after a NUL") << bytes("<r xmlns:xmpMM=\"" MM "\"><xmpMM:History/></r>\0<x>");
        QTest::newRow("unbound element prefix") << bytes("<r><xmpMM:History/></r>");
        QTest::newRow("unbound attribute prefix")
            << bytes("<r xmlns:xmpMM=\"" MM "\" q:a=\"1\"><xmpMM:History/></r>");
        // A default namespace can be taken away with an empty value, as in a row of packet_data.
        // For a prefix the namespace rules of XML 1.0 forbid it.
        QTest::newRow("prefix bound to nothing")
            << bytes("<r xmlns:xmpMM=\"" MM "\"><s xmlns:p=\"\"/><xmpMM:History/></r>");
        // Which of the two addresses holds for m would decide whether m:History is removed, so
        // there is no sensible answer but to refuse.
        QTest::newRow("repeated namespace declaration")
            << bytes("<r xmlns:m=\"" MM "\" xmlns:m=\"urn:other\"><m:History/></r>");
        // The names a:k and b:k look different, but both prefixes stand for urn:x. Repeated
        // attributes must therefore be compared after the prefixes are resolved.
        QTest::newRow("two attributes naming the same thing")
            << bytes("<r xmlns:a=\"urn:x\" xmlns:b=\"urn:x\" xmlns:xmpMM=\"" MM "\" a:k=\"1\" b:k=\"2\"><xmpMM:History/></r>");
        QTest::newRow("'<' in an attribute") << bytes("<r xmlns:xmpMM=\"" MM "\" a=\"<\"><xmpMM:History/></r>");
        QTest::newRow("'<' in a removed element's attribute")
            << bytes("<r xmlns:xmpMM=\"" MM "\"><xmpMM:History a=\"<\"/></r>");
        QTest::newRow("bare ampersand inside a removed element")
            << bytes("<r xmlns:xmpMM=\"" MM "\"><xmpMM:History>a & b</xmpMM:History></r>");
        // The prefix q has no declaration. Names inside the removed element have to be resolved
        // too, though none of them will be written.
        QTest::newRow("unbound prefix inside a removed element")
            << bytes("<r xmlns:xmpMM=\"" MM "\"><xmpMM:History><q:a/></xmpMM:History></r>");
        QTest::newRow("XML declaration inside the root")
            << bytes("<r xmlns:xmpMM=\"" MM "\"><?xml version=\"1.0\"?><xmpMM:History/></r>");
        QTest::newRow("XML declaration that is no attribute list")
            << bytes("<?xml 1.0?><r xmlns:xmpMM=\"" MM "\"><xmpMM:History/></r>");
        QTest::newRow("CDATA outside the root") << bytes("<![CDATA[x]]><r xmlns:xmpMM=\"" MM "\"><xmpMM:History/></r>");
        // The comment ends in "->", one dash short, so the search for its end runs to the end of
        // the packet.
        QTest::newRow("comment not closed") << bytes("<r xmlns:xmpMM=\"" MM "\"><xmpMM:History/></r><!-- x ->");
        QTest::newRow("CDATA not closed") << bytes("<r xmlns:xmpMM=\"" MM "\"><xmpMM:History/><![CDATA[x]]</r>");
        QTest::newRow("instruction not closed") << bytes("<r xmlns:xmpMM=\"" MM "\"><xmpMM:History/><?pi x></r>");
        QTest::newRow("instruction without a target") << bytes("<r xmlns:xmpMM=\"" MM "\"><xmpMM:History/><? x?></r>");
        // "Histor" is the beginning of "History": comparing the names over the length of the
        // shorter one would accept this end tag.
        QTest::newRow("end tag of another element")
            << bytes("<r xmlns:xmpMM=\"" MM "\"><xmpMM:History></xmpMM:Histor></xmpMM:History></r>");
        QTest::newRow("end tag before any element") << bytes("</r><r xmlns:xmpMM=\"" MM "\"><xmpMM:History/></r>");
        QTest::newRow("unquoted attribute value") << bytes("<r xmlns:xmpMM=\"" MM "\" a=1><xmpMM:History/></r>");
        QTest::newRow("attributes without space between")
            << bytes("<r xmlns:xmpMM=\"" MM "\"a=\"1\"><xmpMM:History/></r>");
        QTest::newRow("stray '<' at the end") << bytes("<r xmlns:xmpMM=\"" MM "\"><xmpMM:History/></r><");
        // The mark FF FE announces UTF-16 with the low byte first. The editors take UTF-8, so this
        // is refused and not converted.
        QTest::newRow("UTF-16")
            << bytes("\xFF\xFE<\0r\0 \0x\0m\0l\0n\0s\0=\0\"\0a\0\"\0/\0>\0");
        // References to what XML does not allow, or not written as XML writes them.
        const struct {
            // A label and a reference, used twice below, once in text and once in an attribute
            // value. The overflowing one ends in 41: a reader that keeps the low 32 bits alone
            // would see 0x41, the letter A, and accept it. The last entry has no semicolon, so it
            // runs into whatever follows it.
            const char* name;
            const char* reference;
        } references[] = {{"reference past the last character", "&#x110000;"},
                          {"reference to a surrogate", "&#xD800;"},
                          {"reference to U+FFFE", "&#xFFFE;"},
                          {"reference to U+FFFF", "&#65535;"},
                          {"reference to a control character", "&#x1F;"},
                          {"hexadecimal reference with a capital X", "&#X41;"},
                          {"reference without digits", "&#x;"},
                          {"reference without a number", "&#;"},
                          {"decimal reference with a hexadecimal digit", "&#6a;"},
                          {"reference that overflows", "&#x100000000000041;"},
                          {"reference not closed", "&#65"}};
        for (const auto& r : references) {
            QTest::addRow("%s, in text", r.name)
                << QByteArray("<r xmlns:xmpMM=\"" MM "\"><xmpMM:History/><t>a") + r.reference + "</t></r>";
            QTest::addRow("%s, in an attribute", r.name)
                << QByteArray("<r xmlns:xmpMM=\"" MM "\" a=\"") + r.reference + "\"><xmpMM:History/></r>";
        }
        // A control character far into a long run of text: in a whole piece of sixteen bytes, and
        // in the last, partial one.
        for (const int at : {0, 15, 16, 17, 31, 32, 40}) {
            // 41 bytes are two pieces of sixteen and a rest of nine. Positions 0 and 15 are the
            // edges of the first piece, 16 and 31 those of the second, and 32 and 40 those of the
            // rest.
            QByteArray text(41, 'x');
            text[at] = '\x01';
            QTest::addRow("control character at %d of a long text", at)
                << QByteArray("<r xmlns:xmpMM=\"" MM "\"><xmpMM:History/><t>") + text + "</t></r>";
            QTest::addRow("control character at %d of a long attribute value", at)
                << QByteArray("<r xmlns:xmpMM=\"" MM "\" a=\"") + text + "\"><xmpMM:History/></r>";
        }
        // A qualified name has at most one colon, with something on both sides of it. This row and
        // the next ones break that in an element and in an attribute, with the prefix a declared
        // where it appears, so that a missing declaration is not the reason for the refusal.
        QTest::newRow("element name with two colons")
            << bytes("<r xmlns:xmpMM=\"" MM "\" xmlns:a=\"urn:a\"><a:b:c/><xmpMM:History/></r>");
        QTest::newRow("element name with an empty prefix") << bytes("<r xmlns:xmpMM=\"" MM "\"><:b/><xmpMM:History/></r>");
        QTest::newRow("element name with an empty local part")
            << bytes("<r xmlns:xmpMM=\"" MM "\" xmlns:a=\"urn:a\"><a:/><xmpMM:History/></r>");
        QTest::newRow("attribute name with two colons")
            << bytes("<r xmlns:xmpMM=\"" MM "\" xmlns:a=\"urn:a\" a:b:c=\"1\"><xmpMM:History/></r>");
    }

    // Both editors must refuse and must return nothing of what they had found up to the fault: the
    // count is 0 and the packet empty.
    void malformed() {
        QFETCH(QByteArray, input);
        for (const slim::xmp_result& result : {reference(input), clean(input)}) {
            QVERIFY(!result.parsed);
            QCOMPARE(result.removed, 0);
            QVERIFY(result.packet.empty());
        }
    }

    // The same input gives two different expectations: the reference writes its tree anew, while
    // the one-pass editor cuts two spans out of the bytes.
    void realisticPacketExactBytes() {
        const slim::xmp_result tree = reference(bytes(realistic_packet));
        QVERIFY(tree.parsed);
        QCOMPARE(tree.removed, 2);
        QCOMPARE(to_bytes(tree.packet), bytes(realistic_cleaned));
        const slim::xmp_result result = clean(bytes(realistic_packet));
        QVERIFY(result.parsed);
        QCOMPARE(result.removed, 2);
        QCOMPARE(to_bytes(result.packet), bytes(realistic_kept));
        // Cleaning is idempotent: the written packet has nothing left to remove.
        const slim::xmp_result again = clean(to_bytes(result.packet));
        QVERIFY(again.parsed);
        QCOMPARE(again.removed, 0);
    }

    // With a block size the rewritten packet keeps its length modulo the block, by white space just
    // before the trailer; without a trailer there is nowhere to pad.
    void paddingKeepsTheLengthModuloTheBlock_data() {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<int>("block");
        QTest::addColumn<bool>("padded");
        QByteArray big = bytes(realistic_packet);
        // The first <rdf:li> lies inside DocumentAncestors, so the 9000 blanks go with the removed
        // element. That takes out more than two blocks of 4096, and the result may be whole blocks
        // shorter.
        big.insert(big.indexOf("<rdf:li>"), QByteArray(9000, ' '));
        QTest::newRow("realistic, 4096") << bytes(realistic_packet) << 4096 << true;
        QTest::newRow("realistic, 512") << bytes(realistic_packet) << 512 << true;
        QTest::newRow("more than a block removed") << big << 4096 << true;
        // The five NULs belong to the input's length, so the length to be matched is that of the
        // packet with them.
        QTest::newRow("NULs after the packet count")
            << bytes(realistic_packet) + QByteArray(5, '\0') << 4096 << true;
        // There is a header but no trailer, so the result must be the same as without a block
        // size.
        QTest::newRow("no trailer")
            << bytes("<?xpacket begin='' id='x'?><r xmlns:xmpMM=\"" MM "\"><xmpMM:History/></r>") << 4096 << false;
    }

    void paddingKeepsTheLengthModuloTheBlock() {
        QFETCH(QByteArray, input);
        QFETCH(int, block);
        QFETCH(bool, padded);
        // The unpadded result serves as the measure: the padded one may differ from it by the
        // inserted white space and by nothing else.
        const slim::xmp_result plain = clean(input);
        const slim::xmp_result result = slim::clean_xmp_packet(
            reinterpret_cast<const std::uint8_t*>(input.constData()), std::size_t(input.size()), std::size_t(block));
        QVERIFY(result.parsed);
        QCOMPARE(result.removed, plain.removed);
        const QByteArray out = to_bytes(result.packet);
        const QByteArray unpadded = to_bytes(plain.packet);
        if (!padded) {
            QCOMPARE(out, unpadded);
            return;
        }
        // An example with 4096: an input of 12000 bytes leaves 3808 over whole blocks. If 2500
        // remain after the removal, 1308 bytes of padding bring the packet to 3808, with the same
        // rest and two blocks fewer.
        QCOMPARE(out.size() % block, input.size() % block);
        // The padding is the smallest that fits. Without this check, filling the packet up to its
        // old length would pass as well.
        QVERIFY(out.size() - unpadded.size() < block);
        // The padding is white space right before the trailer, and nothing else differs.
        const int trailer = unpadded.lastIndexOf("<?xpacket end=");
        // The trailer's place in the unpadded packet is where the padding must begin in the padded
        // one, and the difference in length tells how long it is.
        const QByteArray padding = out.mid(trailer, out.size() - unpadded.size());
        QCOMPARE(padding.trimmed(), QByteArray());
        // With the padding cut out again, the two packets must be equal byte for byte, which rules
        // out a change anywhere else.
        QCOMPARE(out.left(trailer) + out.mid(trailer + padding.size()), unpadded);
        const slim::xmp_result again = clean(out);
        QVERIFY(again.parsed);
        QCOMPARE(again.removed, 0);
    }

    // The fixture packets with many entries, in both prefix spellings.
    void generatedPackets_data() {
        // The last column counts removed elements, not entries: 500 ancestors sit in one property,
        // so with the history the count is 2.
        QTest::addColumn<int>("ancestors");
        QTest::addColumn<int>("history");
        QTest::addColumn<QString>("psPrefix");
        QTest::addColumn<QString>("mmPrefix");
        QTest::addColumn<int>("removed");
        QTest::newRow("both, many entries") << 500 << 40 << "photoshop" << "xmpMM" << 2;
        QTest::newRow("ancestors only, other prefix") << 3 << 0 << "pshop" << "xmpMM" << 1;
        QTest::newRow("history only, other prefix") << 0 << 2 << "photoshop" << "mm" << 1;
        QTest::newRow("neither") << 0 << 0 << "photoshop" << "xmpMM" << 0;
    }

    void generatedPackets() {
        QFETCH(int, ancestors);
        QFETCH(int, history);
        QFETCH(QString, psPrefix);
        QFETCH(QString, mmPrefix);
        QFETCH(int, removed);
        fixtures::xmp_spec desc;
        desc.ancestors = ancestors;
        desc.history = history;
        desc.photoshop_prefix = psPrefix.toStdString();
        desc.mm_prefix = mmPrefix.toStdString();
        const std::string packet = fixtures::xmp_packet(desc);
        const slim::xmp_result result = clean(QByteArray::fromStdString(packet));
        QVERIFY(result.parsed);
        QCOMPARE(result.removed, removed);
        // Nothing was removed, so the result holds no packet that could be compared.
        if (removed == 0) return;

        // What remains is the same packet, wrapper included, as one generated without the two
        // properties, apart from the padding and the white space the removed elements stood between.
        fixtures::xmp_spec none = desc;
        // The copy keeps the prefixes of desc, so the comparison packet declares the same names
        // and differs only in what is emptied here.
        none.ancestors = 0;
        none.history = 0;
        none.padding = 0;
        // simplified() turns each run of white space into one blank, and the replace then drops a
        // blank that stands between two tags: "<a>\n  \n  <b>" becomes "<a> <b>" and then
        // "<a><b>". Blanks within text remain and are compared.
        auto normalise = [](QByteArray text) {
            return text.simplified().replace("> <", "><");
        };
        QCOMPARE(normalise(to_bytes(result.packet)),
                 normalise(QByteArray::fromStdString(fixtures::xmp_packet(none))));
    }

    // Every packet of the corpus, of its documents and of every document embedded in them: both
    // editors accept the same packets and remove the same elements, and what they write back has
    // the same root element, byte for byte once written the same way, in the same wrapper. With a
    // block size, the one-pass editor keeps the packet's length modulo the block.
    void corpusPacketsAgreeWithTheReference_data() {
        // The rows are the documents found on disk. If the folder does not exist, the test is
        // skipped and does not fail.
        QTest::addColumn<QString>("path");
        const QString corpus = QStringLiteral(FOLIVRA_CORPUS_DIR);
        if (!QDir(corpus).exists()) QSKIP("the shared document corpus is absent");
        QDirIterator it(corpus, {"*.psd", "*.psb", "*.PSD", "*.PSB"}, QDir::Files, QDirIterator::Subdirectories);
        QStringList paths;
        while (it.hasNext()) paths << it.next();
        // A directory is listed in no fixed order; sorting gives the rows the same order in every
        // run.
        paths.sort();
        for (const QString& path : paths) QTest::newRow(qPrintable(QDir(corpus).relativeFilePath(path))) << path;
    }

    void corpusPacketsAgreeWithTheReference() {
        QFETCH(QString, path);
        // Read from the file, and from memory: both ways of reading a packet give the same bytes.
        const std::unique_ptr<psd::document> doc = psd::document::open_file(path.toStdString());
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray whole = file.readAll();
        const std::unique_ptr<psd::document> in_memory =
            psd::document::open_bytes(std::make_shared<const psd::bytes>(whole.begin(), whole.end()));
        QList<QPair<QString, psd::byte_view>> packets, from_memory;
        // Each walk needs its own set. With a shared one, the second walk would find the ids
        // already marked and leave out the embedded documents.
        std::set<std::string> seen, seen_in_memory;
        collect_packets(*doc, QFileInfo(path).fileName(), seen, packets);
        collect_packets(*in_memory, QFileInfo(path).fileName(), seen_in_memory, from_memory);
        // The lists are equally long from here on, so the loop can use one index for both.
        QCOMPARE(from_memory.size(), packets.size());

        for (int i = 0; i < packets.size(); ++i) {
            const QString& where = packets[i].first;
            const psd::byte_view& packet = packets[i].second;
            QCOMPARE(from_memory[i].first, where);
            // fromRawData wraps the bytes without copying them; the comparison covers length and
            // content. The casts are needed because the view holds unsigned bytes.
            QVERIFY2(QByteArray::fromRawData(reinterpret_cast<const char*>(packet.data), int(packet.size)) ==
                         QByteArray::fromRawData(reinterpret_cast<const char*>(from_memory[i].second.data),
                                                 int(from_memory[i].second.size)),
                     qPrintable(where));

            const slim::xmp_result one_pass = slim::clean_xmp_packet(packet.data, packet.size);
            const slim::xmp_result tree = slim::clean_xmp_packet_tree(packet.data, packet.size);
            QVERIFY2(one_pass.parsed == tree.parsed, qPrintable(where));
            QVERIFY2(one_pass.removed == tree.removed, qPrintable(where));
            // Also reached when both editors refuse the packet: the results are then empty, and
            // there is nothing further to compare.
            if (one_pass.removed == 0) {
                QVERIFY2(one_pass.packet.empty() && tree.packet.empty(), qPrintable(where));
                continue;
            }
            // The two results differ in spelling, such as quotes and the layout of attributes.
            // Read and written again in the same way, they must become equal.
            const QByteArray written = root_as_written(one_pass.packet);
            QVERIFY2(!written.isEmpty(), qPrintable(where + ": the one-pass editor wrote no XML"));
            QVERIFY2(written == root_as_written(tree.packet), qPrintable(where + ": the editors wrote different trees"));
            QVERIFY2(wrapper_of(one_pass.packet) == wrapper_of(tree.packet),
                     qPrintable(where + ": the editors wrote different wrappers"));
            // The result goes through the editor once more, to show that it is still accepted and
            // that no match was overlooked.
            const slim::xmp_result again = slim::clean_xmp_packet(one_pass.packet.data(), one_pass.packet.size());
            QVERIFY2(again.parsed && again.removed == 0, qPrintable(where + ": the rewritten packet is not clean"));

            const std::size_t block = 4096;
            const slim::xmp_result padded = slim::clean_xmp_packet(packet.data, packet.size, block);
            // The padding lies outside the root element, so the root must come out as it does
            // without padding.
            QVERIFY2(root_as_written(padded.packet) == written, qPrintable(where));
            // wrapper_of ends in '|' when there is no trailer. In that case the padding has no
            // place and the length is not checked.
            if (wrapper_of(one_pass.packet).endsWith("?>"))
                QVERIFY2(padded.packet.size() % block == packet.size % block, qPrintable(where));
        }
    }

    // A hostile packet can nest deeper than any call stack; neither the walk nor the output may
    // recurse on it.
    void deepNesting() {
        // Far more levels than a call stack holds at one call for each level, so both editors have
        // to keep track of the open elements in memory of their own.
        const int depth = 200000;
        QByteArray packet = "<r xmlns:xmpMM=\"" MM "\">";
        for (int i = 0; i < depth; ++i) packet += "<a>";
        packet += "<xmpMM:History><b/></xmpMM:History>";
        for (int i = 0; i < depth; ++i) packet += "</a>";
        packet += "</r>";
        const slim::xmp_result result = clean(packet);
        QVERIFY(result.parsed);
        QCOMPARE(result.removed, 1);
        QCOMPARE(to_bytes(result.packet), without(packet, {"<xmpMM:History><b/></xmpMM:History>"}));
        // The reference writes the innermost <a>, left empty, in its short form.
        const slim::xmp_result tree = reference(packet);
        QVERIFY(tree.parsed);
        QCOMPARE(tree.removed, 1);
        // Removing the property leaves the innermost <a> empty, so the reference writes it as <a/>
        // and the loops run from 1, one pair fewer. With a depth of 3 that is <a><a><a/></a></a>.
        QByteArray expected = "<r xmlns:xmpMM=\"" MM "\">";
        for (int i = 1; i < depth; ++i) expected += "<a>";
        expected += "<a/>";
        for (int i = 1; i < depth; ++i) expected += "</a>";
        expected += "</r>";
        QCOMPARE(to_bytes(tree.packet), expected);
    }

    // Every cut of a real packet must give either a clean refusal or a sound result.
    void truncatedPacketsNeverMisbehave() {
        const QByteArray packet = bytes(realistic_packet);
        // The loop includes both ends: the empty packet at 0, which counts as read, and the whole
        // packet at the last step.
        for (int size = 0; size <= packet.size(); ++size) {
            const slim::xmp_result result = clean(packet.left(size));
            // Refused or nothing found: in both cases no bytes may come back, so the caller has
            // nothing half-done to write.
            if (!result.parsed || result.removed == 0) {
                QVERIFY(result.packet.empty());
            } else {
                // Some cuts still leave an acceptable packet, such as one that loses only what
                // follows the root. Its result must then pass the editor again with nothing left
                // to remove.
                const slim::xmp_result again = clean(to_bytes(result.packet));
                QVERIFY2(again.parsed && again.removed == 0, qPrintable(QString::number(size)));
            }
        }
    }

    // The control-byte test and the search for where character data stops read many bytes at
    // once, the first with a last read that overlaps; both are checked against a byte-by-byte
    // reading for every length up to several reads, every position and every byte value, with
    // allowed line ends, tabs and UTF-8 around.
    void bytesAtEveryPlace() {
        // The plain rule that the fast code is measured against: below 0x20, only tab, line feed
        // and carriage return are allowed. The parameter is unsigned, so bytes from 0x80 on do not
        // count as small.
        const auto forbidden = [](unsigned char b) { return b < 0x20 && b != '\t' && b != '\n' && b != '\r'; };
        // Lengths from 0 to 40 cover no whole read of sixteen bytes, one and two, each with
        // different rests. Over all lengths, places and values this makes 820 times 256, or
        // 209,920 cases.
        for (int size = 0; size <= 40; ++size) {
            QByteArray text(size, 'a');
            // Seven allowed bytes in turn. As 7 and 16 share no factor, each of them comes to
            // stand at different places within a read.
            for (int i = 0; i < size; ++i) text[i] = "a\n \t\xc3\xa9\r"[i % 7];
            QVERIFY(!slim::xml_rules::has_control_bytes(text.constData(), std::size_t(size)));
            // When nothing stops the search, the length itself is the answer; 0 for an empty text
            // is part of this.
            QCOMPARE(slim::xml_rules::find_text_stop(text.constData(), std::size_t(size)), std::size_t(size));
            for (int at = 0; at < size; ++at) {
                for (int value = 0; value < 256; ++value) {
                    QByteArray changed = text;
                    changed[at] = char(value);
                    const auto byte = static_cast<unsigned char>(value);
                    const bool control = slim::xml_rules::has_control_bytes(changed.constData(), std::size_t(size));
                    const std::size_t stop = slim::xml_rules::find_text_stop(changed.constData(), std::size_t(size));
                    // The text search stops at more than the control test reports: '<' and '&' end
                    // character data as well, though they are allowed bytes.
                    const bool stops = forbidden(byte) || byte == '<' || byte == '&';
                    // With a '<' at the end too, the first of the two is found.
                    changed[size - 1] = at < size - 1 ? '<' : char(value);
                    // For example, with length 20 and the changed byte at 5, the answer is 5 if
                    // that byte stops the search and 19, the place of the added '<', if it does
                    // not. This catches a search that reports the last hit within a read and not
                    // the first.
                    const std::size_t first = slim::xml_rules::find_text_stop(changed.constData(), std::size_t(size));
                    // One combined test with its own message, so that a failure names the length,
                    // the byte and the position.
                    if (control != forbidden(byte) || stop != std::size_t(stops ? at : size) ||
                        first != std::size_t(stops ? at : at < size - 1 ? size - 1 : size))
                        QFAIL(qPrintable(QStringLiteral("length %1, byte %2 at %3").arg(size).arg(value).arg(at)));
                }
            }
        }
    }

    // The document-level entry: resource 1060 replaced only when something was removed.
    void document_data() {
        // hasXmp tells a document without the resource from one whose resource is empty; both have
        // the same empty xmp value.
        QTest::addColumn<bool>("hasXmp");
        QTest::addColumn<QByteArray>("xmp");
        QTest::addColumn<int>("removed");
        QTest::addColumn<QByteArray>("expected");  // resource afterwards
        QTest::addColumn<QStringList>("log");

        const QStringList quiet;
        const QStringList malformed = {"XMP 数据格式异常，已保留原数据"};
        QTest::newRow("realistic packet") << true << bytes(realistic_packet) << 2 << bytes(realistic_kept)
                                          << quiet;
        const QByteArray plain = "<r xmlns:xmpMM=\"" MM "\"><xmpMM:InstanceID>i</xmpMM:InstanceID></r>";
        // The three NULs would be the first thing lost if the packet were written back without
        // need, so they show that the resource was left alone.
        QTest::newRow("nothing removed keeps every byte, NULs included")
            << true << plain + QByteArray(3, '\0') << 0 << plain + QByteArray(3, '\0') << quiet;
        // The root is never closed. The removable element in it must stay, and the one log line
        // says why.
        const QByteArray broken = "<r xmlns:xmpMM=\"" MM "\"><xmpMM:History/>";
        QTest::newRow("malformed is logged and kept") << true << broken << 0 << broken << malformed;
        QTest::newRow("empty resource") << true << QByteArray() << 0 << QByteArray() << quiet;
        QTest::newRow("no XMP resource") << false << QByteArray() << 0 << QByteArray() << quiet;
    }

    // Builds the document in memory, runs the cleaning on it and checks everything it may touch:
    // the return value, the log, the modified mark and the resource.
    void document() {
        QFETCH(bool, hasXmp);
        QFETCH(QByteArray, xmp);
        QFETCH(int, removed);
        QFETCH(QByteArray, expected);
        QFETCH(QStringList, log);

        fixtures::doc_spec desc;
        // Left unset, the field gives a document without the resource. toStdString takes the
        // length along, so NULs in the packet survive.
        if (hasXmp) desc.xmp = xmp.toStdString();
        fixtures::layer_spec layer;
        desc.layers = {layer};
        auto doc = psd::document::open_bytes(
            std::make_shared<const psd::bytes>(fixtures::build_document(desc)));

        QStringList lines;
        // Collects the first field of the reports. The check of the kind sits in the callback, so
        // a report other than a log line fails the test as soon as it arrives.
        const slim::report_fn report = [&](const slim::record& r) {
            QStringList fields;
            for (const std::string& f : r.fields) fields << QString::fromStdString(f);
            QCOMPARE(r.kind, slim::ReportKind::Log);
            lines << fields.value(0);
        };
        QCOMPARE(slim::clean_xmp(*doc, report), removed);
        QCOMPARE(lines, log);
        // The mark must follow the removal alone: a document whose packet is clean or malformed
        // must not look changed to its caller.
        QCOMPARE(doc->modified(), removed > 0);
        const auto data = doc->resource_data(slim::xmp_resource_id);
        // Cleaning may neither create the resource where there was none nor delete an empty one.
        QCOMPARE(data.has_value(), hasXmp);
        if (data) QCOMPARE(to_bytes(*data), expected);
    }
};

QTEST_GUILESS_MAIN(tst_xmp)
#include "tst_xmp.moc"
