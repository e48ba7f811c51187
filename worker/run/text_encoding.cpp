/*
 * Makes arbitrary bytes valid UTF-8, and measures or cuts text by the columns it takes up on
 * display. The two halves meet in one precondition: decode_at trusts lead bytes without checking
 * the sequence, so text of unknown origin goes through valid_utf8 before display_width or
 * cut_to_width.
 */
#include "run/text_encoding.h"

namespace tamsley {

namespace {

// Length of the well-formed sequence at text[at], or of its longest valid start (at least 1)
// when it is ill-formed; well_formed tells which.
std::size_t sequence_at(const std::string& text, std::size_t at, bool& well_formed) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    well_formed = true;
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    // C0 and C1 are left out because they could only start overlong forms; leads above F4 would
    // pass U+10FFFF.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // Narrowing the second byte shuts out overlong forms after E0 and F0, and code points
        // above U+10FFFF after F4.
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        well_formed = false;
        return 1;
    }
    for (std::size_t i = 1; i < length; ++i) {
        // The size test comes first, so a sequence cut off by the end of the text is ill-formed
        // rather than read past.
        const bool in_range = at + i < text.size() && (i == 1 ? byte(at + i) >= low && byte(at + i) <= high
                                                              : byte(at + i) >= 0x80 && byte(at + i) <= 0xBF);
        if (!in_range) {
            well_formed = false;
            // The byte that broke the sequence is not consumed: E2 82 41 returns 2, so the broken
            // start becomes one replacement character and the 41 is kept as "A".
            return i;
        }
    }
    return length;
}

}  // namespace

std::string valid_utf8(const std::string& text) {
    std::string out;
    bool copying = false;
    for (std::size_t at = 0; at < text.size();) {
        bool well_formed = true;
        const std::size_t length = sequence_at(text, at, well_formed);
        // Nothing is copied until the first ill-formed sequence; then the good text before it is
        // taken over in one go.
        if (!well_formed && !copying) {
            out.assign(text, 0, at);
            copying = true;
        }
        if (copying) {
            if (well_formed)
                out.append(text, at, length);
            else
                out += "\xEF\xBF\xBD";
        }
        at += length;
    }
    return copying ? out : text;
}

namespace {

// The code point of the character at text[at] (valid UTF-8) and its length in bytes.
char32_t decode_at(const std::string& text, std::size_t at, std::size_t& length) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(i < text.size() ? text[i] : 0); };
    const unsigned char lead = byte(at);
    length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t code = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
    // Each further byte adds six bits: E2 82 AC goes from 2 to 0x82 to 0x20AC.
    for (std::size_t i = 1; i < length; ++i) code = (code << 6) | (byte(at + i) & 0x3F);
    return code;
}

std::size_t columns_of(char32_t c) {
    const bool wide = (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7A3) ||
                      (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
                      (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
    return wide ? 2 : 1;
}

}  // namespace

std::size_t display_width(const std::string& text) {
    std::size_t columns = 0;
    for (std::size_t at = 0, length = 0; at < text.size(); at += length)
        columns += columns_of(decode_at(text, at, length));
    return columns;
}

std::string cut_to_width(const std::string& text, std::size_t columns) {
    std::size_t used = 0, at = 0, length = 0;
    for (; at < text.size(); at += length) {
        const std::size_t width = columns_of(decode_at(text, at, length));
        // A wide character that would cross the limit is left out whole, so the result can be a
        // column short: one narrow and two wide characters cut to 4 columns keep 3. The cut always
        // falls between characters.
        if (used + width > columns) break;
        used += width;
    }
    return text.substr(0, at);
}

}  // namespace tamsley
