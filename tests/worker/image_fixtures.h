// Small PNG, JPEG and TIFF files built in memory for the worker tests, with their own chunk and
// segment writers (CRC-32 here, MD5 from Qt, TIFF from the fixtures' builder) so that they do not
// lean on the code under test.
#pragma once

#include "psd_builder.h"
#include "tiff_builder.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QList>
#include <QString>

#include <cstdint>
#include <string>

namespace image_fixtures {

inline QByteArray be32(std::uint32_t v) {
    QByteArray out(4, '\0');
    for (int i = 0; i < 4; ++i) out[i] = char(v >> (24 - 8 * i));
    return out;
}

inline std::uint32_t crc32(const QByteArray& bytes) {
    std::uint32_t crc = 0xffffffffu;
    for (const char c : bytes) {
        crc ^= std::uint8_t(c);
        for (int k = 0; k < 8; ++k) crc = (crc & 1) ? 0xedb88320u ^ (crc >> 1) : crc >> 1;
    }
    return ~crc;
}

inline QByteArray pngChunk(const char* type, const QByteArray& data) {
    const QByteArray body = QByteArray(type, 4) + data;
    return be32(std::uint32_t(data.size())) + body + be32(crc32(body));
}

inline QByteArray pngSignature() { return QByteArray("\x89PNG\r\n\x1a\n", 8); }

// The XMP iTXt chunk; with compressed, the flag says so (the text is then whatever is given).
inline QByteArray pngXmpChunk(const QByteArray& packet, bool compressed = false) {
    QByteArray data("XML:com.adobe.xmp", 17);
    data += '\0';
    data += compressed ? '\1' : '\0';
    data += '\0';
    data += QByteArray("\0\0", 2);  // no language tag, no translated keyword
    return pngChunk("iTXt", data + packet);
}

// A 2x2 greyscale PNG with a text chunk and two image data chunks around the XMP chunk (left out
// when xmpChunk is empty). The image data is not meant to decode: nothing here looks into it.
inline QByteArray pngFile(const QByteArray& xmpChunk) {
    QByteArray ihdr = be32(2) + be32(2);
    ihdr += QByteArray("\x08\x00\x00\x00\x00", 5);
    return pngSignature() + pngChunk("IHDR", ihdr) + pngChunk("tEXt", QByteArray("Comment\0kept", 12)) + xmpChunk +
           pngChunk("IDAT", QByteArray("\x78\x9c\x63\x60\x00", 5)) +
           pngChunk("IDAT", QByteArray("\x00\x00\x05\x00\x01", 5)) + pngChunk("IEND", QByteArray());
}

inline QByteArray jpegSegment(std::uint8_t marker, const QByteArray& payload) {
    QByteArray out;
    out += char(0xff);
    out += char(marker);
    out += char((payload.size() + 2) >> 8);
    out += char((payload.size() + 2) & 0xff);
    return out + payload;
}

inline QByteArray jpegMainXmp(const QByteArray& packet) {
    return jpegSegment(0xe1, QByteArray("http://ns.adobe.com/xap/1.0/", 29) + packet);
}

inline QString md5Upper(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex().toUpper());
}

// The extended packet as APP1 segments of at most portion bytes each, named by its MD5.
inline QByteArray jpegExtendedXmp(const QByteArray& packet, int portion) {
    QByteArray out;
    const QByteArray guid = md5Upper(packet).toLatin1();
    for (int offset = 0; offset < packet.size(); offset += portion)
        out += jpegSegment(0xe1, QByteArray("http://ns.adobe.com/xmp/extension/", 35) + guid +
                                     be32(std::uint32_t(packet.size())) + be32(std::uint32_t(offset)) +
                                     packet.mid(offset, portion));
    return out;
}

// A baseline JPEG's marker sequence with the given XMP segments after APP0, entropy-coded data
// that holds a stuffed 0xFF and a restart marker, and bytes after EOI. Not meant to decode.
inline QByteArray jpegFile(const QByteArray& xmpSegments) {
    QByteArray out("\xff\xd8", 2);
    out += jpegSegment(0xe0, QByteArray("JFIF\0\1\1\0\0\1\0\1\0\0", 14));
    out += xmpSegments;
    out += jpegSegment(0xdb, QByteArray(65, '\x10'));
    out += jpegSegment(0xc0, QByteArray("\x08\x00\x02\x00\x02\x01\x01\x11\x00", 9));
    out += jpegSegment(0xc4, QByteArray("\x00\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00", 18));
    out += jpegSegment(0xda, QByteArray("\x01\x01\x00\x00\x3f\x00", 6));
    out += QByteArray("\x12\x34\xff\x00\x56\xff\xd0\x78\x9a", 9);
    out += QByteArray("\xff\xd9", 2);
    out += QByteArray("trailer", 7);
    return out;
}

// A packet shaped like Photoshop's (see fixtures::xmp_packet).
inline QByteArray xmpPacket(int ancestors, int history) {
    fixtures::xmp_spec packet;
    packet.ancestors = ancestors;
    packet.history = history;
    return QByteArray::fromStdString(fixtures::xmp_packet(packet));
}

// The packets of a JPEG whose properties spill into Extended XMP: the main packet names the
// extended one by guid (its MD5, or anything else for a broken file) and keeps a title; the
// extended one holds the ancestors and the history beside a property that must stay.
inline QByteArray mainPacketNaming(const QString& guid) {
    return QByteArray("<?xpacket begin=\"\xef\xbb\xbf\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
                      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
                      "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
                      "<rdf:Description rdf:about=\"\" xmlns:xmpNote=\"http://ns.adobe.com/xmp/note/\" "
                      "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmpNote:HasExtendedXMP=\"") +
           guid.toLatin1() +
           QByteArray("\"><dc:format>image/jpeg</dc:format></rdf:Description></rdf:RDF></x:xmpmeta>\n"
                      "<?xpacket end=\"w\"?>");
}

inline QByteArray extendedPacket(int ancestors, int history) {
    QByteArray x = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
                   "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
                   "<rdf:Description rdf:about=\"\" xmlns:photoshop=\"http://ns.adobe.com/photoshop/1.0/\" "
                   "xmlns:xmpMM=\"http://ns.adobe.com/xap/1.0/mm/\" "
                   "xmlns:stEvt=\"http://ns.adobe.com/xap/1.0/sType/ResourceEvent#\">"
                   "<photoshop:TextLayers>kept in the extended packet</photoshop:TextLayers>";
    if (ancestors > 0) {
        x += "<photoshop:DocumentAncestors><rdf:Bag>";
        for (int i = 0; i < ancestors; ++i)
            x += "<rdf:li>xmp.did:" + QByteArray::number(i).rightJustified(32, '0') + "</rdf:li>";
        x += "</rdf:Bag></photoshop:DocumentAncestors>";
    }
    if (history > 0) {
        x += "<xmpMM:History><rdf:Seq>";
        for (int i = 0; i < history; ++i)
            x += "<rdf:li stEvt:action=\"saved\" stEvt:instanceID=\"xmp.iid:" + QByteArray::number(i) +
                 "\" stEvt:when=\"2020-01-01T00:00:00Z\" stEvt:softwareAgent=\"Adobe Photoshop\" stEvt:changed=\"/\"/>";
        x += "</rdf:Seq></xmpMM:History>";
    }
    return x + "</rdf:Description></rdf:RDF></x:xmpmeta>";
}

// A JPEG with Extended XMP in segments of portion bytes.
inline QByteArray jpegWithExtended(int ancestors, int history, int portion) {
    const QByteArray extended = extendedPacket(ancestors, history);
    return jpegFile(jpegMainXmp(mainPacketNaming(md5Upper(extended))) + jpegExtendedXmp(extended, portion));
}

// Photoshop's layer data for a TIFF (tag 37724) with the layers and linked files of a document:
// the signature text, the document's layer info as a "Layr" block, then its global blocks (with
// a PSB's wide lengths when the document is one).
inline QByteArray tiffLayerData(const fixtures::doc_spec& document) {
    const std::vector<std::uint8_t> d = fixtures::build_document(document);
    const QByteArray b(reinterpret_cast<const char*>(d.data()), qsizetype(d.size()));
    const int w = document.version == 2 ? 8 : 4;
    const auto number = [&](qsizetype at, int width) {
        quint64 v = 0;
        for (int i = 0; i < width; ++i) v = v << 8 | std::uint8_t(b[at + i]);
        return qsizetype(v);
    };
    qsizetype at = 26;
    at += 4 + number(at, 4);  // colour mode data
    at += 4 + number(at, 4);  // image resources
    const qsizetype end = at + w + number(at, w);
    at += w;
    const QByteArray layers = b.mid(at + w, number(at, w));
    at += w + layers.size();
    at += 4 + number(at, 4);  // global layer mask info
    QByteArray out("Adobe Photoshop Document Data Block", 36);  // with its NUL
    out += "8BIMLayr";
    for (int i = w - 1; i >= 0; --i) out += char(quint64(layers.size()) >> (8 * i));
    out += layers + b.mid(at, end - at);
    return out;
}

// A TIFF holding a 2x2 greyscale image in two strips of one row, with a description stored apart
// before the packet, and whatever else a test needs, in the order of the fields below.
struct tiffShape {
    bool bigEndian = false;
    bool bigTiff = false;
    QByteArray packet = xmpPacket(20, 5);  // none when empty
    bool xmpAfterImage = false;            // the packet after the strips (else before them)
    QByteArray secondPacket;               // a second page, its packet before its strip, when given
    bool subIfd = false;                   // a reduced-resolution SubIFD with its strip
    int subIfds = 1;                       // how many SubIFDs, each with its strip
    std::uint16_t subIfdType = fixtures::tiff_builder::ifd;  // the type of tag 330: IFD, LONG or LONG8
    bool exif = false;                     // an EXIF directory (with a UserComment) and a GPS one
    std::uint16_t exifType = fixtures::tiff_builder::long_type;  // the type of tag 34665: LONG or IFD
    bool makerNote = false;                // a MakerNote in the EXIF directory
    bool exifFirst = false;                // the EXIF and GPS directories before everything else
    bool privateBlock = false;             // an UNDEFINED value of a tag of no known meaning
    bool oldJpeg = false;                  // an old-style JPEG stream (tags 513 and 514)
    QByteArray layerData;                  // Photoshop's layer data (tag 37724) after the strips, when given
    QByteArray trailer;                    // bytes nothing points at, at the end
};

inline QByteArray tiffFile(const tiffShape& s) {
    using fixtures::tiff_builder;
    tiff_builder t(s.bigEndian, s.bigTiff);
    const auto image = [&](int dir, int width, int height) {
        t.numbers(dir, 256, tiff_builder::short_type, {std::uint64_t(width)});
        t.numbers(dir, 257, tiff_builder::short_type, {std::uint64_t(height)});
        t.numbers(dir, 258, tiff_builder::short_type, {8});
        t.numbers(dir, 259, tiff_builder::short_type, {1});
        t.numbers(dir, 262, tiff_builder::short_type, {1});
        t.numbers(dir, 277, tiff_builder::short_type, {1});
        t.numbers(dir, 278, tiff_builder::short_type, {1});
    };
    const int ifd = t.directory();
    image(ifd, 2, 2);
    t.bytes(ifd, 270, tiff_builder::ascii, std::string("a description stored apart", 27));
    const auto exif = [&] {
        const int exif = t.directory(false);
        t.bytes(exif, 36864, tiff_builder::undefined, "0231");
        t.bytes(exif, 37510, tiff_builder::undefined, std::string("ASCII\0\0\0a comment kept", 22));
        if (s.makerNote)
            t.bytes(exif, 37500, tiff_builder::undefined, std::string("Maker\0\0\0\x01\x00\x02\x00\x00\x00", 14));
        t.link(ifd, 34665, exif, s.exifType);
        const int gps = t.directory(false);
        t.numbers(gps, 0, tiff_builder::byte_type, {2, 3, 0, 0});
        t.bytes(gps, 27, tiff_builder::undefined, std::string("ASCII\0\0\0a method", 16));
        t.link(ifd, 34853, gps);
    };
    if (s.exif && s.exifFirst) exif();
    if (!s.packet.isEmpty() && !s.xmpAfterImage) t.bytes(ifd, 700, tiff_builder::byte_type, s.packet.toStdString());
    t.strips(ifd, {std::string("\x10\x80", 2), std::string("\xc0\xff", 2)});
    if (!s.layerData.isEmpty()) t.bytes(ifd, 37724, tiff_builder::undefined, s.layerData.toStdString());
    if (!s.packet.isEmpty() && s.xmpAfterImage) t.bytes(ifd, 700, tiff_builder::undefined, s.packet.toStdString());
    if (!s.secondPacket.isEmpty()) {
        const int page = t.directory();
        image(page, 2, 1);
        t.bytes(page, 700, tiff_builder::byte_type, s.secondPacket.toStdString());
        t.strips(page, {std::string("\x20\x40", 2)});
    }
    if (s.subIfd) {
        std::vector<int> subs;
        for (int i = 0; i < s.subIfds; ++i) {
            const int sub = t.directory(false);
            image(sub, 1, 1);
            t.numbers(sub, 254, tiff_builder::long_type, {1});
            t.strips(sub, {std::string(1, char(0x77 + i))});
            subs.push_back(sub);
        }
        t.links(ifd, 330, subs, s.subIfdType);
    }
    if (s.exif && !s.exifFirst) exif();
    if (s.privateBlock) t.bytes(ifd, 50000, tiff_builder::undefined, std::string("private\0\x08\0\0\0", 12));
    if (s.oldJpeg) t.strips(ifd, {std::string("\xff\xd8\xff\xd9", 4)}, 513, 514);
    if (!s.trailer.isEmpty()) t.raw(s.trailer.toStdString());
    const std::string bytes = t.build();
    return QByteArray(bytes.data(), qsizetype(bytes.size()));
}

}  // namespace image_fixtures
