// Writes the starting inputs of the fuzz targets:
//   make_seeds <out-dir> [corpus-dir]
// into <out-dir>/<target>/. Documents and XMP packets come from the synthetic fixture builder
// (when built in) and from the real documents of corpus-dir (when given and present); job files
// and report streams are written here.
//
// Real documents are trimmed for speed: the image data section runs to the end of the file and
// the codec only copies it, so a few of its bytes are kept and the rest dropped. Documents still
// larger than max_document_seed after that are left out.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <zlib.h>

#ifdef HAVE_FIXTURE_BUILDER
#include "psd_builder.h"
#include "tiff_builder.h"
#endif

namespace fs = std::filesystem;
using byte_vector = std::vector<std::uint8_t>;

namespace {

// The limit is inclusive: exactly 131072 bytes still passes. Corpus documents are measured after
// trimming, format samples as they are on disk. XMP packets and built seeds are not measured
// against it.
constexpr std::size_t max_document_seed = 128 * 1024;
// Counted from after the two-byte compression field that opens the image data section, so a
// trimmed document ends 18 bytes into that section.
constexpr std::size_t kept_image_bytes = 16;

// Holds the seeds of one target. Duplicates are recognised by content within one object, so the
// same bytes may still go to two targets. Names are the caller's to keep distinct: different bytes
// under a used name replace the earlier file and still raise the count.
class seed_dir {
public:
    seed_dir(const fs::path& root, const std::string& target) : dir_(root / target) {
        fs::create_directories(dir_);
    }
    void add(const std::string& name, const byte_vector& data) {
        // The first name given to some bytes wins, so the order of the add calls decides which
        // file name survives.
        if (!contents_.insert(data).second) return;  // the same bytes once
        std::ofstream out(dir_ / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
        ++count_;
    }
    // String literals arrive here through std::string, which ends them at their first NUL. Text
    // that holds NUL bytes has to be built with an explicit length before the call.
    void add(const std::string& name, const std::string& text) {
        add(name, byte_vector(text.begin(), text.end()));
    }
    int count() const { return count_; }

private:
    fs::path dir_;
    // Full copies rather than hashes, so two different seeds can never be taken for one. The price
    // is that the written contents stay in memory until the object goes.
    std::set<byte_vector> contents_;
    int count_ = 0;
};

// A file that cannot be opened comes back as an empty vector, the same as a file with no bytes.
byte_vector read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return byte_vector(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Big-endian reads that fail softly at the end of the data.
struct reader {
    // A reference, so the vector must outlive the reader.
    const byte_vector& data;
    std::size_t pos = 0;
    // Once false it stays false. Callers can therefore make a run of reads and check once at the
    // end.
    bool ok = true;

    // Width is at most 8 bytes. The bytes 01 02 read with width 2 give 0x0102, which is 258. A
    // read past the end returns 0 and leaves pos where it was.
    std::uint64_t uint(int width) {
        if (pos + std::size_t(width) > data.size()) {
            ok = false;
            return 0;
        }
        std::uint64_t value = 0;
        for (int i = 0; i < width; ++i) value = value << 8 | data[pos++];
        return value;
    }
    void skip(std::uint64_t n) {
        // Compared by subtraction because n may be a 64-bit length taken from the file, and pos +
        // n could wrap around. This relies on pos never being larger than the data size, which
        // both branches keep true.
        if (n > data.size() - pos) {
            ok = false;
            pos = data.size();
        } else {
            pos += std::size_t(n);
        }
    }
};

// Offsets of the image resources section's content and of the image data section; nullopt when
// the file does not have the shape of a Photoshop document.
struct sections {
    // The resources range starts after the section's own length field and its end is one past the
    // last byte. The image_data offset points at the compression field.
    std::size_t resources_begin, resources_end, image_data;
};

// Each section before the image data starts with its length, so the walk only reads lengths and
// jumps. Sizes need no check on the way: a bad one clears ok, and the single test at the end
// catches it.
std::optional<sections> find_sections(const byte_vector& file) {
    reader r{file};
    if (r.uint(4) != 0x38425053) return std::nullopt;  // "8BPS"
    const auto version = r.uint(2);
    // Version 1 is PSD and version 2 is PSB, which differ here only in the width of the layer
    // section's length.
    if (version != 1 && version != 2) return std::nullopt;
    // The rest of the 26-byte header: 4 bytes of signature and 2 of version are already read, and
    // 20 remain.
    r.skip(20);
    r.skip(r.uint(4));  // colour mode data
    const std::uint64_t resources_size = r.uint(4);
    sections s{};
    s.resources_begin = r.pos;
    r.skip(resources_size);
    s.resources_end = r.pos;
    // A PSB stores this length in 8 bytes, a PSD in 4. Reading the wrong width would put
    // image_data at a meaningless offset.
    r.skip(r.uint(version == 2 ? 8 : 4));  // layer and mask information
    s.image_data = r.pos;
    if (!r.ok) return std::nullopt;
    return s;
}

// With image data at offset 1000, a 5000-byte file is cut to 1018 bytes, while a 1010-byte file is
// returned whole. Input that find_sections does not recognise also comes back unchanged.
byte_vector trimmed_document(const byte_vector& file) {
    const std::optional<sections> s = find_sections(file);
    if (!s) return file;
    const std::size_t keep = s->image_data + 2 + kept_image_bytes;
    return keep < file.size() ? byte_vector(file.begin(), file.begin() + std::ptrdiff_t(keep)) : file;
}

// The data of the XMP resource (1060), if the document has one.
std::optional<byte_vector> xmp_resource(const byte_vector& file) {
    const std::optional<sections> s = find_sections(file);
    if (!s) return std::nullopt;
    reader r{file, s->resources_begin};
    // Twelve bytes is the smallest resource block: signature 4, id 2, an empty name padded to 2,
    // and size 4. Fewer bytes than that before the section's end stop the walk.
    while (r.ok && r.pos + 12 <= s->resources_end) {
        r.skip(4);  // signature
        const auto id = r.uint(2);
        const auto name_length = r.uint(1);
        // The name is stored with a length byte in front, and the two together are padded to an
        // even size. A length of 0 skips 1 more byte, 3 skips 3, and 4 skips 5.
        r.skip(name_length + (name_length % 2 == 0 ? 1 : 0));
        const auto size = r.uint(4);
        // The size comes from the file, so it is compared with the bytes that are left before it
        // is used to form iterators below.
        if (!r.ok || size > file.size() - r.pos) return std::nullopt;
        if (id == 1060)
            return byte_vector(file.begin() + std::ptrdiff_t(r.pos),
                               file.begin() + std::ptrdiff_t(r.pos + size));
        // Resource data is padded to an even length, but the stored size leaves the padding out: a
        // size of 7 moves on by 8.
        r.skip(size + size % 2);
    }
    return std::nullopt;
}

// Flattens the path below the corpus folder into one file name: "a b/c.psd" becomes
// "corpus-a_b_c.psd". Keeping the folder part separates files of the same name in different
// folders.
std::string seed_name(const fs::path& corpus, const fs::path& file) {
    std::string name = fs::relative(file, corpus).generic_string();
    for (char& c : name) {
        if (c == '/' || c == ' ') c = '_';
    }
    return "corpus-" + name;
}

void corpus_seeds(const fs::path& corpus, seed_dir& documents, seed_dir& packets) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(corpus)) {
        if (!entry.is_regular_file()) continue;
        const std::string ext = entry.path().extension().string();
        if (ext == ".psd" || ext == ".psb" || ext == ".PSD" || ext == ".PSB")
            files.push_back(entry.path());
    }
    // Directory iteration has no fixed order. Sorting makes runs repeatable, including which name
    // is kept when two documents trim to the same bytes.
    std::sort(files.begin(), files.end());
    for (const fs::path& path : files) {
        const byte_vector file = read_file(path);
        const byte_vector document = trimmed_document(file);
        if (document.size() <= max_document_seed) documents.add(seed_name(corpus, path), document);
        // Taken from the whole file and regardless of the size test above, so a document too large
        // to be a seed can still supply its packet.
        if (const auto packet = xmp_resource(file))
            packets.add(seed_name(corpus, path) + ".xmp", *packet);
    }
}

#ifdef HAVE_FIXTURE_BUILDER
using fixtures::doc_spec;
using fixtures::layer_spec;
using fixtures::linked_spec;
using fixtures::xmp_spec;

std::string small_packet(int ancestors, int history, bool wrap = true) {
    xmp_spec x;
    x.ancestors = ancestors;
    x.history = history;
    x.wrap_xpacket = wrap;
    x.padding = 32;
    return fixtures::xmp_packet(x);
}

using fixtures::embedded;
using fixtures::group;
using fixtures::pixel;
using fixtures::smart;

// Builds six documents for each version. The specs are copied from one another and then changed,
// so a change to plain or metadata carries over into those derived from them. Embedded documents
// are built to bytes first, from the innermost outwards, because the outer one stores those bytes.
void builder_seeds(seed_dir& documents, seed_dir& packets) {
    for (int version : {1, 2}) {
        const std::string v = version == 1 ? "psd" : "psb";
        doc_spec plain;
        plain.version = version;
        documents.add("built-empty." + v, fixtures::build_document(plain));

        doc_spec metadata = plain;
        metadata.xmp = small_packet(3, 2);
        metadata.layers = {pixel("Background")};
        documents.add("built-xmp." + v, fixtures::build_document(metadata));

        doc_spec tree = metadata;
        layer_spec hidden = pixel("hidden");
        hidden.visible = false;
        hidden.opacity = 128;
        // Blend mode keys are four characters long, so the trailing space is part of the key.
        hidden.blend = "mul ";
        layer_spec ascii = pixel("ascii");
        ascii.unicode_name = false;
        tree.layers = {group("outer", {pixel("a"), group("inner", {hidden}), ascii}),
                       group("empty", {}), pixel("Ünïcödé")};
        documents.add("built-groups." + v, fixtures::build_document(tree));

        // Smart objects, two levels deep; two layers place the same object.
        doc_spec innermost = plain;
        innermost.xmp = small_packet(2, 1);
        innermost.layers = {pixel("deepest")};
        doc_spec inner = plain;
        inner.xmp = small_packet(1, 1);
        inner.layers = {smart("nested", "id-innermost")};
        // The id ties the two sides together: the string given to smart() must be the one given to
        // embedded(), here "id-innermost".
        inner.linked = {embedded("id-innermost", fixtures::build_document(innermost))};
        doc_spec outer = metadata;
        outer.layers = {smart("placed", "id-inner"), smart("again", "id-inner"),
                        smart("legacy", "id-legacy", true), smart("picture", "id-png"),
                        smart("external", "id-external")};
        // Unlike the other linked objects, this one is given a file name and no embedded bytes.
        linked_spec external;
        external.id = "id-external";
        external.type = "liFE";
        external.file_name = "elsewhere.psd";
        // Just the eight-byte PNG signature, which gives the outer document a smart object whose
        // content is not a Photoshop document.
        const byte_vector png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
        outer.linked = {embedded("id-inner", fixtures::build_document(inner)),
                        embedded("id-legacy", fixtures::build_document(innermost)),
                        embedded("id-png", png, "png "), external};
        // The same outer document is built three times, with nothing changed but the key its
        // linked objects are stored under.
        for (const char* key : {"lnkD", "lnk2", "lnk3"}) {
            outer.linked_key = key;
            documents.add(std::string("built-smart-") + key + "." + v,
                          fixtures::build_document(outer));
        }
    }

    packets.add("built-plain.xmp", small_packet(0, 0));
    packets.add("built-both.xmp", small_packet(3, 3));
    packets.add("built-unwrapped.xmp", small_packet(1, 2, false));
    // Binds the two namespaces to prefixes other than the customary ones, so a match on literal
    // prefix text would not find the properties.
    xmp_spec prefixes;
    prefixes.ancestors = 2;
    prefixes.history = 1;
    prefixes.photoshop_prefix = "ps";
    prefixes.mm_prefix = "mm";
    prefixes.padding = 8;
    packets.add("built-prefixes.xmp", fixtures::xmp_packet(prefixes));
}
#endif

void handwritten_packets(seed_dir& packets) {
    const std::string rdf = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
    const std::string ps = "http://ns.adobe.com/photoshop/1.0/";
    const std::string mm = "http://ns.adobe.com/xap/1.0/mm/";
    // DocumentAncestors has no prefix and belongs to the Photoshop namespace only through its
    // default xmlns. The History beside it has a familiar name in an unrelated namespace.
    packets.add("default-namespace.xmp",
                "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"" + rdf +
                    "\"><rdf:Description><DocumentAncestors xmlns=\"" + ps +
                    "\"><rdf:Bag><rdf:li>a</rdf:li></rdf:Bag></DocumentAncestors>"
                    "<History xmlns=\"http://example.com/other/\"/></rdf:Description></rdf:RDF>"
                    "</x:xmpmeta>");
    // Puts one property inside another, and adds a second History with entities, CDATA, a comment
    // and a processing instruction around it. The three trailing NULs are appended as a counted
    // string, since a literal would end at the first one.
    packets.add("nested.xmp", "<a xmlns:p=\"" + ps + "\" xmlns:m=\"" + mm +
                                  "\"><p:DocumentAncestors><m:History/></p:DocumentAncestors>"
                                  "<b><m:History>&amp;&#x41;<![CDATA[x]]></m:History>"
                                  "<!-- c --><?pi x?></b></a>\n" + std::string(3, '\0'));
    // The prefix p means "urn:x" inside q and the Photoshop namespace again once q closes. The two
    // DocumentAncestors elements therefore look alike but are different names.
    packets.add("rebound.xmp", "<r xmlns:p=\"" + ps + "\"><q xmlns:p=\"urn:x\"><p:DocumentAncestors/>"
                                   "</q><p:DocumentAncestors p:attr=\"1\" xml:lang=\"en\"/></r>");
    // The inner element is still open when the outer one is closed, so this is not well-formed
    // XML.
    packets.add("malformed.xmp", "<a><b></a>");
}

// The cases follow the branches of parseSlimmingJob. A missing or null "files" gives an empty job,
// "deep" goes through truthValue, and the last three inputs are refused.
void job_seeds(seed_dir& jobs) {
    jobs.add("deep.json", R"({"deep":true,"files":["/work/a.psd","C:/Users/x/b.psb"]})");
    jobs.add("empty.json", R"({"files":[]})");
    jobs.add("object.json", R"({})");
    // The number 0 makes deep false, null counts as no files, and the unknown key is ignored.
    jobs.add("falsy.json", R"({"deep":0,"files":null,"other":[1,2,{"x":"y"}]})");
    jobs.add("truthy.json", R"({"deep":{"a":1},"files":["dir/file.psd"]})");
    jobs.add("relative.json",
             R"({"deep":"x","files":["rel/../a.psd","dir/up/dir/./file.psd","loop/../x.psb",)"
             R"("dangling","sublink/../..//y.psd","../../..","//server/share/z.psd","\u00e9\u6587.psd"]})");
    // The first entry is accepted and the second is a number, so the error names entry 1, counting
    // from zero.
    jobs.add("not-string.json", R"({"files":["a",1]})");
    jobs.add("not-object.json", R"(["a"])");
    jobs.add("bad.json", R"({"files":["a")");
}

void report_seeds(seed_dir& streams) {
    // Mixes "\r\n" with "\n" line ends and puts a tab inside the path of the ITEM line, so
    // splitting on every tab would cut that path in two.
    streams.add("run.txt",
                "PROGRESS\t5\t200\t读取：a.psd\nLOG\t已完成：a.psd；清理元数据 3 项\r\n"
                "PROGRESS\t100\t200\t完成：a.psd\nITEM\tok\tC:/x\ty.psd\n"
                "DONE\t{\"exported\":1,\"skipped\":0,\"failed\":1,\"bytesSaved\":-12,"
                "\"modifications\":4}\n");
    // Boundary cases: a LOG with no field, a total that is not a number, a lower-case record name,
    // records after DONE, and a last line with no line end. 9007199254740993 is 2^53 + 1, which a
    // double cannot hold, and the PROGRESS numbers lie one step outside the 32-bit signed range.
    streams.add("edge.txt", "LOG\nPROGRESS\t7\tabc\tx\nlog\tlower\nERROR\tno\tfiles\n"
                            "DONE\t{}\nPROGRESS\t1\t2\t\nDONE\t{\"bytesSaved\":9007199254740993}\n"
                            "PROGRESS\t-2147483649\t2147483648\tbig\n   \t\nITEM\tfailed\npartial");
    // The summary object alone, without the DONE prefix or a line end. It has a fractional count
    // and a value far beyond 64-bit integers.
    streams.add("summary.txt", "{\"exported\":2,\"failed\":1.5,\"bytesSaved\":1e300}");
}

}  // namespace

// Small PNG and JPEG files around one packet: the XMP chunk or segment among others, and a JPEG
// whose properties sit in Extended XMP split over three segments.
void append_be(byte_vector& out, std::uint32_t value, int bytes) {
    // Writes the low bytes of value, highest first: 0x0102 with 2 bytes gives 01 02. At most 4
    // bytes may be asked for, because a larger shift of a 32-bit value is undefined.
    for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8) out.push_back(std::uint8_t(value >> shift));
}

void append(byte_vector& out, const std::string& text) { out.insert(out.end(), text.begin(), text.end()); }

// The CRC-32 that PNG uses, computed bit by bit without a table. It runs from the given offset to
// the end of the vector, so it has to be called while the chunk's data is still the last thing
// written.
std::uint32_t png_crc(const byte_vector& bytes, std::size_t from) {
    std::uint32_t crc = 0xffffffffu;
    for (std::size_t i = from; i < bytes.size(); ++i) {
        crc ^= bytes[i];
        for (int k = 0; k < 8; ++k) crc = (crc & 1) ? 0xedb88320u ^ (crc >> 1) : crc >> 1;
    }
    return ~crc;
}

void png_chunk(byte_vector& out, const char* type, const std::string& data) {
    append_be(out, std::uint32_t(data.size()), 4);
    // Marked after the length field because the CRC covers the type and the data but not the
    // length. The length itself counts the data alone.
    const std::size_t from = out.size();
    append(out, type);
    append(out, data);
    append_be(out, png_crc(out, from), 4);
}

void jpeg_segment(byte_vector& out, std::uint8_t marker, const std::string& payload) {
    out.push_back(0xff);
    out.push_back(marker);
    // A JPEG segment length includes its own two bytes: a 14-byte payload is stored as 16. The
    // field has 16 bits, so a payload may be at most 65533 bytes.
    append_be(out, std::uint32_t(payload.size() + 2), 2);
    append(out, payload);
}

// The %s is a plain marker that packet_with replaces, not a printf format. It sits inside the
// Description start tag, so only attributes may go there.
const char* const seed_packet =
    "<?xpacket begin=\"\xef\xbb\xbf\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
    "<rdf:Description rdf:about=\"\" xmlns:photoshop=\"http://ns.adobe.com/photoshop/1.0/\" "
    "xmlns:xmpMM=\"http://ns.adobe.com/xap/1.0/mm/\" xmlns:xmpNote=\"http://ns.adobe.com/xmp/note/\" %s>"
    "<photoshop:DocumentAncestors><rdf:Bag><rdf:li>a</rdf:li><rdf:li>b</rdf:li></rdf:Bag>"
    "</photoshop:DocumentAncestors><xmpMM:History><rdf:Seq><rdf:li>e</rdf:li></rdf:Seq></xmpMM:History>"
    "</rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>";

std::string packet_with(const std::string& attributes) {
    const std::string pattern = seed_packet;
    const std::size_t at = pattern.find("%s");
    return pattern.substr(0, at) + attributes + pattern.substr(at + 2);
}

byte_vector jpeg_around(const byte_vector& xmp_segments) {
    byte_vector out = {0xff, 0xd8};
    // Binary payloads are given with their length, because the constructor without one would stop
    // at the first NUL.
    jpeg_segment(out, 0xe0, std::string("JFIF\0\1\1\0\0\1\0\1\0\0", 14));
    out.insert(out.end(), xmp_segments.begin(), xmp_segments.end());
    jpeg_segment(out, 0xdb, std::string(65, '\x10'));
    jpeg_segment(out, 0xc0, std::string("\x08\x00\x02\x00\x02\x01\x01\x11\x00", 9));
    jpeg_segment(out, 0xda, std::string("\x01\x01\x00\x00\x3f\x00", 6));
    // Scan data with a stuffed FF 00 and a restart marker FF D0 in it. Neither ends the scan; the
    // closing FF D9 ends the image.
    append(out, std::string("\x12\x34\xff\x00\x56\xff\xd0\x78\xff\xd9", 10));
    return out;
}

// A 2 x 2 PNG whose XMP iTXt chunk holds text, a zlib stream when compressed.
byte_vector png_with_xmp(const std::string& text, bool compressed) {
    byte_vector png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    png_chunk(png, "IHDR", std::string("\0\0\0\2\0\0\0\2\x08\0\0\0\0", 13));
    // The 18 bytes are the keyword with its NUL. Then come the compression flag, the method byte,
    // and the NULs that end an empty language tag and an empty translated keyword. The flag must
    // agree with how text was prepared, since nothing is compressed here.
    png_chunk(png, "iTXt", std::string("XML:com.adobe.xmp\0", 18) + (compressed ? '\1' : '\0') +
                               std::string("\0\0\0", 3) + text);
    png_chunk(png, "IDAT", std::string("\x78\x9c\x63\x60\x00", 5));
    png_chunk(png, "IEND", "");
    return png;
}

void image_seeds(seed_dir& pngs, seed_dir& jpegs) {
    const std::string packet = packet_with("");
    pngs.add("built-xmp.png", png_with_xmp(packet, false));
    // The same packet as a zlib stream.
    std::string stream(compressBound(static_cast<uLong>(packet.size())), '\0');
    // Holds the buffer's capacity on entry to compress2 and the real stream length on return. The
    // resize below needs that length to drop the unused tail.
    uLongf stream_size = static_cast<uLongf>(stream.size());
    if (compress2(reinterpret_cast<Bytef*>(stream.data()), &stream_size,
                  reinterpret_cast<const Bytef*>(packet.data()), static_cast<uLong>(packet.size()), 9) == Z_OK) {
        stream.resize(stream_size);
        pngs.add("built-compressed-xmp.png", png_with_xmp(stream, true));
    }

    byte_vector main;
    // The 29 bytes are the 28-character XMP identifier and its terminating NUL, which is part of
    // the segment header.
    jpeg_segment(main, 0xe1, std::string("http://ns.adobe.com/xap/1.0/", 29) + packet);
    jpegs.add("built-xmp.jpg", jpeg_around(main));

    // The same text goes into the main packet's HasExtendedXMP attribute and into each extension
    // segment, which is how the parts are matched to the packet.
    const std::string guid = "0123456789ABCDEF0123456789ABCDEF";
    const std::string extended = packet_with("");
    byte_vector segments;
    jpeg_segment(segments, 0xe1, std::string("http://ns.adobe.com/xap/1.0/", 29) +
                                     packet_with("xmpNote:HasExtendedXMP=\"" + guid + "\""));
    // Rounded up so that no fourth segment is needed: 1000 bytes give portions of 334, 334 and
    // 332, where a plain third of 333 would leave one byte over.
    const std::size_t portion = extended.size() / 3 + 1;
    for (std::size_t offset = 0; offset < extended.size(); offset += portion) {
        byte_vector head;
        // Each extension segment starts with 75 bytes: the 34-character identifier with its NUL,
        // the 32-character GUID, the full length and the offset of this portion.
        append(head, std::string("http://ns.adobe.com/xmp/extension/", 35) + guid);
        // The length of the whole extended packet, not of this portion, so it is the same in each
        // segment.
        append_be(head, std::uint32_t(extended.size()), 4);
        append_be(head, std::uint32_t(offset), 4);
        jpeg_segment(segments, 0xe1, std::string(head.begin(), head.end()) + extended.substr(offset, portion));
    }
    jpegs.add("built-extended.jpg", jpeg_around(segments));
}

#ifdef HAVE_FIXTURE_BUILDER
// Small TIFF files around the same packet, in both byte orders and as BigTIFF: the XMP before
// the strips that must move, after them, and before an EXIF directory with a MakerNote and a GPS
// directory; then one with tiles, two pages and a SubIFD; then one with Photoshop's layer data.
void tiff_seeds(seed_dir& tiffs) {
    using fixtures::tiff_builder;
    const std::string packet = packet_with("");
    // The three loops give eight files. The packet's field type varies with its position: BYTE
    // when it comes first, UNDEFINED when it comes last.
    for (const bool big_endian : {false, true}) {
        for (const bool big : {false, true}) {
            for (const bool xmp_first : {true, false}) {
                tiff_builder t(big_endian, big);
                const int ifd = t.directory();
                t.numbers(ifd, 256, tiff_builder::short_type, {2});
                t.numbers(ifd, 257, tiff_builder::short_type, {2});
                t.numbers(ifd, 258, tiff_builder::short_type, {8});
                t.numbers(ifd, 262, tiff_builder::short_type, {1});
                if (xmp_first) t.bytes(ifd, 700, tiff_builder::byte_type, packet);
                t.strips(ifd, {"\x01\x02", "\x03\x04"});
                if (!xmp_first) t.bytes(ifd, 700, tiff_builder::undefined, packet);
                // Directories created with false are reached through a tag in another directory,
                // such as the EXIF link below. Those created without it serve as pages.
                const int exif = t.directory(false);
                t.bytes(exif, 37500, tiff_builder::undefined, "Maker\0\0\0\x01\x00\x02\x00");
                t.link(ifd, 34665, exif);
                const int gps = t.directory(false);
                t.numbers(gps, 0, tiff_builder::byte_type, {2, 3, 0, 0});
                t.link(ifd, 34853, gps);
                const std::string name = std::string(big_endian ? "be" : "le") + (big ? "-big" : "") +
                                         (xmp_first ? "-xmp-first" : "-xmp-last") + ".tif";
                const std::string file = t.build();
                tiffs.add("built-" + name, byte_vector(file.begin(), file.end()));
            }
        }
    }
    // Tiles, a second page with its own packet and a SubIFD, each after the first packet.
    tiff_builder t;
    const int ifd = t.directory();
    t.numbers(ifd, 256, tiff_builder::short_type, {2});
    t.numbers(ifd, 257, tiff_builder::short_type, {2});
    t.numbers(ifd, 322, tiff_builder::short_type, {16});
    t.numbers(ifd, 323, tiff_builder::short_type, {16});
    t.bytes(ifd, 700, tiff_builder::byte_type, packet);
    // Each tile is 16 by 16 at one byte per pixel, hence 256 bytes. Tags 324 and 325 hold tile
    // offsets and byte counts, in place of the strip tags.
    t.strips(ifd, {std::string(256, '\x11'), std::string(256, '\x22')}, 324, 325);
    const int page = t.directory();
    t.bytes(page, 700, tiff_builder::undefined, packet);
    t.strips(page, {"\x33\x44"});
    const int sub = t.directory(false);
    t.strips(sub, {"\x55"});
    t.link(ifd, 330, sub, tiff_builder::ifd);
    const std::string file = t.build();
    tiffs.add("built-tiles-pages-subifd.tif", byte_vector(file.begin(), file.end()));

    // SubIFDs as cameras and DNG store them: of type LONG (LONG8 in BigTIFF), two of them, their
    // offsets stored apart, after the packet.
    for (const bool big : {false, true}) {
        // One flag sets both options, so the BigTIFF file is big-endian and the classic one
        // little-endian.
        tiff_builder s(big, big);
        const int first = s.directory();
        s.numbers(first, 256, tiff_builder::short_type, {2});
        s.numbers(first, 257, tiff_builder::short_type, {2});
        s.bytes(first, 700, tiff_builder::byte_type, packet);
        s.strips(first, {"\x10\x80", "\xc0\xff"});
        std::vector<int> subs;
        for (const char* strip : {"\x55", "\x66"}) {
            const int sub = s.directory(false);
            s.numbers(sub, 254, tiff_builder::long_type, {1});
            s.strips(sub, {strip});
            subs.push_back(sub);
        }
        // Two offsets do not fit inside a directory entry: two LONGs take 8 bytes where classic
        // TIFF has room for 4, and two LONG8s take 16 where BigTIFF has room for 8.
        s.links(first, 330, subs, big ? tiff_builder::long8 : tiff_builder::long_type);
        const std::string bytes = s.build();
        tiffs.add(big ? "built-bigtiff-subifds-long8.tif" : "built-subifds-long.tif",
                  byte_vector(bytes.begin(), bytes.end()));
    }

    // Photoshop's layer data (tag 37724) with a smart object that embeds a PSB with history: the
    // signature text, the document's layer info as a "Layr" block, then its global blocks.
    doc_spec child;
    child.version = 2;
    child.xmp = small_packet(1, 2);
    child.layers = {pixel("Inside")};
    doc_spec outer;
    outer.layers = {pixel("Background"), smart("Logo", "uuid-logo")};
    outer.linked = {embedded("uuid-logo", fixtures::build_document(child), "8BPB")};
    const byte_vector d = fixtures::build_document(outer);
    // Reads a big-endian 32-bit number with no bounds check, so it may only be used on the
    // document just built. The walk below takes each section length as four bytes, which holds for
    // a version 1 document and not for a PSB.
    const auto number = [&](std::size_t at) {
        return std::size_t(d[at]) << 24 | std::size_t(d[at + 1]) << 16 | std::size_t(d[at + 2]) << 8 | d[at + 3];
    };
    // The size of the fixed header, after which the length-prefixed sections begin.
    std::size_t at = 26;
    at += 4 + number(at);  // colour mode data
    at += 4 + number(at);  // image resources
    // One past the layer and mask section. Here at still points to that section's length field, so
    // the layer info length is at at + 4 and its content at at + 8.
    const std::size_t end = at + 4 + number(at);
    const std::size_t info = number(at + 4);
    // The 35 characters of the signature and the NUL that follows them.
    std::string layers("Adobe Photoshop Document Data Block", 36);
    layers += "8BIMLayr";
    // The block's length, big-endian like the rest of the copied data, has to stand between the
    // key and the layer info.
    for (int shift = 24; shift >= 0; shift -= 8) layers += char(info >> shift);
    layers.append(d.begin() + std::ptrdiff_t(at + 8), d.begin() + std::ptrdiff_t(at + 8 + info));
    at += 8 + info;
    at += 4 + number(at);  // global layer mask info
    // What is left of the section after the layer info and the mask info, copied as it stands.
    layers.append(d.begin() + std::ptrdiff_t(at), d.begin() + std::ptrdiff_t(end));
    tiff_builder l;
    const int image = l.directory();
    l.numbers(image, 256, tiff_builder::short_type, {2});
    l.numbers(image, 257, tiff_builder::short_type, {2});
    l.bytes(image, 700, tiff_builder::byte_type, packet);
    l.strips(image, {"\x01\x02", "\x03\x04"});
    l.bytes(image, 37724, tiff_builder::undefined, layers);
    const std::string layered = l.build();
    tiffs.add("built-layer-data.tif", byte_vector(layered.begin(), layered.end()));
}
#endif

// The real PNG, JPEG and TIFF files of the format samples, when they are small enough.
void format_sample_seeds(const fs::path& folder, seed_dir& pngs, seed_dir& jpegs, seed_dir& tiffs) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.is_regular_file()) files.push_back(entry.path());
    // Sorted for the same reason as the corpus files: repeatable names when two samples hold the
    // same bytes.
    std::sort(files.begin(), files.end());
    for (const fs::path& path : files) {
        std::string ext = path.extension().string();
        // The cast matters because tolower is undefined for negative values, which a plain char
        // can have.
        for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
        const byte_vector file = read_file(path);
        // Samples are never trimmed, so one that is too large is left out whole.
        if (file.size() > max_document_seed) continue;
        if (ext == ".png") pngs.add("sample-" + path.filename().string(), file);
        if (ext == ".jpg" || ext == ".jpeg") jpegs.add("sample-" + path.filename().string(), file);
        if (ext == ".tif" || ext == ".tiff") tiffs.add("sample-" + path.filename().string(), file);
    }
}

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: make_seeds <out-dir> [corpus-dir [format-samples-dir]]\n");
        return 2;
    }
    const fs::path out = argv[1];
    seed_dir documents(out, "fuzz_document");
    seed_dir packets(out, "fuzz_xmp");
    seed_dir jobs(out, "fuzz_job");
    seed_dir streams(out, "fuzz_report_lines");
    seed_dir pngs(out, "fuzz_png");
    seed_dir jpegs(out, "fuzz_jpeg");
    seed_dir tiffs(out, "fuzz_tiff");

#ifdef HAVE_FIXTURE_BUILDER
    builder_seeds(documents, packets);
    tiff_seeds(tiffs);
#endif
    handwritten_packets(packets);
    job_seeds(jobs);
    report_seeds(streams);
    image_seeds(pngs, jpegs);
    // A path that is not a folder is passed over without an error. Corpus seeds come after the
    // built ones, so a document with the same bytes as a built seed is not written again.
    if (argc > 2 && fs::is_directory(argv[2])) corpus_seeds(argv[2], documents, packets);
    if (argc > 3 && fs::is_directory(argv[3])) format_sample_seeds(argv[3], pngs, jpegs, tiffs);

    std::printf("seeds: fuzz_document %d, fuzz_xmp %d, fuzz_job %d, fuzz_report_lines %d, fuzz_png %d, fuzz_jpeg %d, "
                "fuzz_tiff %d\n",
                documents.count(), packets.count(), jobs.count(), streams.count(), pngs.count(), jpegs.count(),
                tiffs.count());
    return 0;
}
