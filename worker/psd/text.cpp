/*
 * Converts UTF-16BE and Windows-1252 text to UTF-8, with append_utf8 as the shared last step for
 * each code point. The cursor functions read a length first and then the text, leaving the cursor
 * just after it.
 */
#include "text.h"

#include "checked.h"

#include <vector>

namespace psd {

namespace {

// Encodes whatever it is given, so callers must replace surrogates first. U+20AC takes the
// three-byte branch and becomes E2 82 AC.
void append_utf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

// Windows-1252 0x80..0x9F; the five unassigned bytes keep their C1 code points.
const std::uint16_t cp1252_high[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

}  // namespace

std::string utf16be_to_utf8(const std::uint8_t* data, std::size_t units) {
    std::string out;
    out.reserve(units);
    for (std::size_t i = 0; i < units; ++i) {
        std::uint32_t u = (std::uint32_t(data[2 * i]) << 8) | data[2 * i + 1];
        // The i + 1 test keeps the look-ahead inside the data. D83D DE00 gives 0x10000 + 0xF400 +
        // 0x200 = U+1F600, and the extra ++i steps over the low half.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
            std::uint32_t low = (std::uint32_t(data[2 * i + 2]) << 8) | data[2 * i + 3];
            if (low >= 0xDC00 && low <= 0xDFFF) {
                append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                ++i;
                continue;
            }
        }
        // Only the lone half is replaced; the unit after it is decoded on its own, so D83D 0041
        // yields U+FFFD and "A".
        if (u >= 0xD800 && u <= 0xDFFF) u = 0xFFFD;
        append_utf8(out, u);
    }
    return out;
}

std::string legacy_to_utf8(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    // Unsigned, so that high bytes do not turn into negative table indexes. From 0xA0 on, the byte
    // is its own code point: 0xE9 becomes C3 A9.
    for (unsigned char ch : text) {
        if (ch < 0x80)
            out += char(ch);
        else if (ch < 0xA0)
            append_utf8(out, cp1252_high[ch - 0x80]);
        else
            append_utf8(out, ch);
    }
    return out;
}

std::string read_unicode_string(cursor& c) {
    std::uint32_t count = c.u32();
    // Widened before doubling: in 32 bits, a count of 0x80000000 would wrap to 0 bytes.
    const bytes raw = c.read_bytes(std::uint64_t(count) * 2);
    // Writers often count a terminating NUL into the string; it is never part of the text.
    std::size_t units = count;
    while (units > 0 && raw[2 * units - 2] == 0 && raw[2 * units - 1] == 0) --units;
    return utf16be_to_utf8(raw.data(), units);
}

// Moves 4 + 2 * count bytes, the same distance as read_unicode_string, counted NULs included.
void skip_unicode_string(cursor& c) {
    std::uint32_t count = c.u32();
    c.skip(std::uint64_t(count) * 2);
}

// At most 255 bytes, not decoded here; legacy_to_utf8 does that for Windows-1252 text.
std::string read_pascal_bytes(cursor& c) { return c.read_string(c.u8()); }

}  // namespace psd
