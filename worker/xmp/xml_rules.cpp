#include "xmp/xml_rules.h"

#include "xmp/xmp.h"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace slim::xml_rules {

namespace {

bool is_forbidden_control(unsigned char b) { return b < 0x20 && b != '\t' && b != '\n' && b != '\r'; }

// Eight bytes at a time: any byte below 0x20 sends the word to a byte-by-byte look (a line end or
// tab, mostly).
bool has_control_bytes_by_word(const unsigned char* bytes, std::size_t size) {
    constexpr std::uint64_t ones = 0x0101010101010101ull;
    constexpr std::uint64_t highs = 0x8080808080808080ull;
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes + i, 8);
        // Non-zero when some byte is below 0x20 (exact for the whole word, as n <= 0x80).
        if (((word - ones * 0x20) & ~word & highs) == 0) continue;
        for (std::size_t j = i; j < i + 8; ++j)
            if (is_forbidden_control(bytes[j])) return true;
    }
    for (; i < size; ++i)
        if (is_forbidden_control(bytes[i])) return true;
    return false;
}

#if defined(__SSE2__)
// A bit for each of the sixteen bytes of v that is a control character XML forbids: at or above
// 0x20 (unsigned: max(v, 0x20) == v), a tab, a line feed and a carriage return are allowed.
unsigned forbidden_in_16(__m128i v) {
    __m128i allowed = _mm_cmpeq_epi8(_mm_max_epu8(v, _mm_set1_epi8(0x20)), v);
    allowed = _mm_or_si128(allowed, _mm_cmpeq_epi8(v, _mm_set1_epi8('\t')));
    allowed = _mm_or_si128(allowed, _mm_cmpeq_epi8(v, _mm_set1_epi8('\n')));
    allowed = _mm_or_si128(allowed, _mm_cmpeq_epi8(v, _mm_set1_epi8('\r')));
    return ~unsigned(_mm_movemask_epi8(allowed)) & 0xFFFFu;
}

__m128i load_16(const unsigned char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// Sixteen bytes at once, line ends and tabs included, without a byte-by-byte look: a packet of
// several megabytes is mostly short lines, and the look at every word holding a line end was the
// largest single cost of cleaning it.
bool has_control_bytes_in_16(const unsigned char* p) { return forbidden_in_16(load_16(p)) != 0; }
#endif

}  // namespace

bool has_control_bytes(const char* text, std::size_t size) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
#if defined(__SSE2__)
    if (size >= 16) {
        std::size_t i = 0;
        for (; i + 16 <= size; i += 16)
            if (has_control_bytes_in_16(bytes + i)) return true;
        // The rest in one load that ends where the text ends, again over some bytes already seen.
        return i < size && has_control_bytes_in_16(bytes + size - 16);
    }
#endif
    return has_control_bytes_by_word(bytes, size);
}

std::size_t find_text_stop(const char* text, std::size_t size) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    std::size_t i = 0;
#if defined(__SSE2__)
    for (; i + 16 <= size; i += 16) {
        const __m128i v = load_16(bytes + i);
        const __m128i markup = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('<')), _mm_cmpeq_epi8(v, _mm_set1_epi8('&')));
        const unsigned stops = forbidden_in_16(v) | unsigned(_mm_movemask_epi8(markup));
        if (stops != 0) return i + std::size_t(__builtin_ctz(stops));
    }
#endif
    for (; i < size; ++i)
        if (bytes[i] == '<' || bytes[i] == '&' || is_forbidden_control(bytes[i])) return i;
    return size;
}

bool is_xml_whitespace(std::string_view text) { return text.find_first_not_of(" \t\r\n") == std::string_view::npos; }

bool is_xml_char(unsigned long c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

bool references_valid(std::string_view text) {
    std::size_t pos = 0;
    while ((pos = text.find('&', pos)) != std::string_view::npos) {
        const std::size_t semi = text.find(';', pos + 1);
        if (semi == std::string_view::npos) return false;
        const std::string_view ref = text.substr(pos + 1, semi - pos - 1);
        if (ref == "amp" || ref == "lt" || ref == "gt" || ref == "quot" || ref == "apos") {
            pos = semi + 1;
            continue;
        }
        if (ref.size() < 2 || ref[0] != '#') return false;
        const bool hex = ref[1] == 'x';
        const std::string_view digits = ref.substr(hex ? 2 : 1);
        if (digits.empty() || digits.size() > 8) return false;
        unsigned long value = 0;
        for (char ch : digits) {
            int digit;
            if (ch >= '0' && ch <= '9')
                digit = ch - '0';
            else if (hex && ch >= 'a' && ch <= 'f')
                digit = ch - 'a' + 10;
            else if (hex && ch >= 'A' && ch <= 'F')
                digit = ch - 'A' + 10;
            else
                return false;
            value = value * (hex ? 16 : 10) + static_cast<unsigned long>(digit);
        }
        if (!is_xml_char(value)) return false;
        pos = semi + 1;
    }
    return true;
}

qualified_name split_name(std::string_view name) {
    qualified_name result;
    const std::size_t colon = name.find(':');
    if (colon == std::string_view::npos) {
        result.local = name;
    } else {
        result.prefix = name.substr(0, colon);
        result.local = name.substr(colon + 1);
        result.valid =
            !result.prefix.empty() && !result.local.empty() && result.local.find(':') == std::string_view::npos;
    }
    return result;
}

bool is_removed_tag(std::string_view uri, std::string_view local) {
    for (const xmp_tag& tag : xmp_remove_tags) {
        if (uri == tag.namespace_uri && local == tag.local_name) return true;
    }
    return false;
}

}  // namespace slim::xml_rules
