/*
 * Replaces character references in one left-to-right pass. The scan copies plain text up to each
 * '&' and hands what follows to the numeric or the named reader, which appends the character
 * itself and returns how many bytes it took; 0 means no reference, and the '&' is kept as text.
 * Numbers go through a set of repairs before they are written, names through a binary search of a
 * sorted constant table. Written output is never scanned again, so "&amp;lt;" becomes "&lt;" and
 * not "<".
 */
#include "core/sense/site/html_unescape.h"

#include <algorithm>
#include <array>

#include "common/text.h"

namespace kiv::sense {
namespace {

// One row of the table: the name has neither '&' nor ';' and is matched byte for byte, so case
// counts: "Dagger" is 0x2021 and "dagger" is 0x2020.
struct NamedReference {
    std::string_view name;
    char32_t code_point;
    // Decides two things in named_reference: whether an exact name is taken without ';', and
    // whether the name may match as the front part of a longer run.
    bool legacy;  // may stand without its semicolon ("&copy2024")
};

// Sorted by name, byte order, for the binary search.
constexpr std::array<NamedReference, 259> NAMED = {{
    {"AElig", 0xC6, true},     {"AMP", 0x26, true},        {"Aacute", 0xC1, true},
    {"Acirc", 0xC2, true},     {"Agrave", 0xC0, true},     {"Alpha", 0x391, false},
    {"Aring", 0xC5, true},     {"Atilde", 0xC3, true},     {"Auml", 0xC4, true},
    {"Beta", 0x392, false},    {"COPY", 0xA9, true},       {"Ccedil", 0xC7, true},
    {"Chi", 0x3A7, false},     {"Dagger", 0x2021, false},  {"Delta", 0x394, false},
    {"ETH", 0xD0, true},       {"Eacute", 0xC9, true},     {"Ecirc", 0xCA, true},
    {"Egrave", 0xC8, true},    {"Epsilon", 0x395, false},  {"Eta", 0x397, false},
    {"Euml", 0xCB, true},      {"GT", 0x3E, true},         {"Gamma", 0x393, false},
    {"Iacute", 0xCD, true},    {"Icirc", 0xCE, true},      {"Igrave", 0xCC, true},
    {"Iota", 0x399, false},    {"Iuml", 0xCF, true},       {"Kappa", 0x39A, false},
    {"LT", 0x3C, true},        {"Lambda", 0x39B, false},   {"Mu", 0x39C, false},
    {"Ntilde", 0xD1, true},    {"Nu", 0x39D, false},       {"OElig", 0x152, false},
    {"Oacute", 0xD3, true},    {"Ocirc", 0xD4, true},      {"Ograve", 0xD2, true},
    {"Omega", 0x3A9, false},   {"Omicron", 0x39F, false},  {"Oslash", 0xD8, true},
    {"Otilde", 0xD5, true},    {"Ouml", 0xD6, true},       {"Phi", 0x3A6, false},
    {"Pi", 0x3A0, false},      {"Prime", 0x2033, false},   {"Psi", 0x3A8, false},
    {"QUOT", 0x22, true},      {"REG", 0xAE, true},        {"Rho", 0x3A1, false},
    {"Scaron", 0x160, false},  {"Sigma", 0x3A3, false},    {"THORN", 0xDE, true},
    {"Tau", 0x3A4, false},     {"Theta", 0x398, false},    {"Uacute", 0xDA, true},
    {"Ucirc", 0xDB, true},     {"Ugrave", 0xD9, true},     {"Upsilon", 0x3A5, false},
    {"Uuml", 0xDC, true},      {"Xi", 0x39E, false},       {"Yacute", 0xDD, true},
    {"Yuml", 0x178, false},    {"Zeta", 0x396, false},     {"aacute", 0xE1, true},
    {"acirc", 0xE2, true},     {"acute", 0xB4, true},      {"aelig", 0xE6, true},
    {"agrave", 0xE0, true},    {"alefsym", 0x2135, false}, {"alpha", 0x3B1, false},
    {"amp", 0x26, true},       {"and", 0x2227, false},     {"ang", 0x2220, false},
    {"apos", 0x27, false},     {"aring", 0xE5, true},      {"asymp", 0x2248, false},
    {"atilde", 0xE3, true},    {"auml", 0xE4, true},       {"bdquo", 0x201E, false},
    {"beta", 0x3B2, false},    {"brvbar", 0xA6, true},     {"bull", 0x2022, false},
    {"cap", 0x2229, false},    {"ccedil", 0xE7, true},     {"cedil", 0xB8, true},
    {"cent", 0xA2, true},      {"chi", 0x3C7, false},      {"circ", 0x2C6, false},
    {"clubs", 0x2663, false},  {"cong", 0x2245, false},    {"copy", 0xA9, true},
    {"crarr", 0x21B5, false},  {"cup", 0x222A, false},     {"curren", 0xA4, true},
    {"dArr", 0x21D3, false},   {"dagger", 0x2020, false},  {"darr", 0x2193, false},
    {"deg", 0xB0, true},       {"delta", 0x3B4, false},    {"diams", 0x2666, false},
    {"divide", 0xF7, true},    {"eacute", 0xE9, true},     {"ecirc", 0xEA, true},
    {"egrave", 0xE8, true},    {"empty", 0x2205, false},   {"emsp", 0x2003, false},
    {"ensp", 0x2002, false},   {"epsilon", 0x3B5, false},  {"equiv", 0x2261, false},
    {"eta", 0x3B7, false},     {"eth", 0xF0, true},        {"euml", 0xEB, true},
    {"euro", 0x20AC, false},   {"exist", 0x2203, false},   {"fnof", 0x192, false},
    {"forall", 0x2200, false}, {"frac12", 0xBD, true},     {"frac14", 0xBC, true},
    {"frac34", 0xBE, true},    {"frasl", 0x2044, false},   {"gamma", 0x3B3, false},
    {"ge", 0x2265, false},     {"gt", 0x3E, true},         {"hArr", 0x21D4, false},
    {"harr", 0x2194, false},   {"hearts", 0x2665, false},  {"hellip", 0x2026, false},
    {"iacute", 0xED, true},    {"icirc", 0xEE, true},      {"iexcl", 0xA1, true},
    {"igrave", 0xEC, true},    {"image", 0x2111, false},   {"infin", 0x221E, false},
    {"int", 0x222B, false},    {"iota", 0x3B9, false},     {"iquest", 0xBF, true},
    {"isin", 0x2208, false},   {"iuml", 0xEF, true},       {"kappa", 0x3BA, false},
    {"lArr", 0x21D0, false},   {"lambda", 0x3BB, false},   {"lang", 0x2329, false},
    {"laquo", 0xAB, true},     {"larr", 0x2190, false},    {"lceil", 0x2308, false},
    {"ldquo", 0x201C, false},  {"le", 0x2264, false},      {"lfloor", 0x230A, false},
    {"lowast", 0x2217, false}, {"loz", 0x25CA, false},     {"lrm", 0x200E, false},
    {"lsaquo", 0x2039, false}, {"lsquo", 0x2018, false},   {"lt", 0x3C, true},
    {"macr", 0xAF, true},      {"mdash", 0x2014, false},   {"micro", 0xB5, true},
    {"middot", 0xB7, true},    {"minus", 0x2212, false},   {"mu", 0x3BC, false},
    {"nabla", 0x2207, false},  {"nbsp", 0xA0, true},       {"ndash", 0x2013, false},
    {"ne", 0x2260, false},     {"ni", 0x220B, false},      {"not", 0xAC, true},
    {"notin", 0x2209, false},  {"nsub", 0x2284, false},    {"ntilde", 0xF1, true},
    {"nu", 0x3BD, false},      {"oacute", 0xF3, true},     {"ocirc", 0xF4, true},
    {"oelig", 0x153, false},   {"ograve", 0xF2, true},     {"oline", 0x203E, false},
    {"omega", 0x3C9, false},   {"omicron", 0x3BF, false},  {"oplus", 0x2295, false},
    {"or", 0x2228, false},     {"ordf", 0xAA, true},       {"ordm", 0xBA, true},
    {"oslash", 0xF8, true},    {"otilde", 0xF5, true},     {"otimes", 0x2297, false},
    {"ouml", 0xF6, true},      {"para", 0xB6, true},       {"part", 0x2202, false},
    {"permil", 0x2030, false}, {"perp", 0x22A5, false},    {"phi", 0x3C6, false},
    {"pi", 0x3C0, false},      {"piv", 0x3D6, false},      {"plusmn", 0xB1, true},
    {"pound", 0xA3, true},     {"prime", 0x2032, false},   {"prod", 0x220F, false},
    {"prop", 0x221D, false},   {"psi", 0x3C8, false},      {"quot", 0x22, true},
    {"rArr", 0x21D2, false},   {"radic", 0x221A, false},   {"rang", 0x232A, false},
    {"raquo", 0xBB, true},     {"rarr", 0x2192, false},    {"rceil", 0x2309, false},
    {"rdquo", 0x201D, false},  {"real", 0x211C, false},    {"reg", 0xAE, true},
    {"rfloor", 0x230B, false}, {"rho", 0x3C1, false},      {"rlm", 0x200F, false},
    {"rsaquo", 0x203A, false}, {"rsquo", 0x2019, false},   {"sbquo", 0x201A, false},
    {"scaron", 0x161, false},  {"sdot", 0x22C5, false},    {"sect", 0xA7, true},
    {"shy", 0xAD, true},       {"sigma", 0x3C3, false},    {"sigmaf", 0x3C2, false},
    {"sim", 0x223C, false},    {"spades", 0x2660, false},  {"sub", 0x2282, false},
    {"sube", 0x2286, false},   {"sum", 0x2211, false},     {"sup", 0x2283, false},
    {"sup1", 0xB9, true},      {"sup2", 0xB2, true},       {"sup3", 0xB3, true},
    {"supe", 0x2287, false},   {"szlig", 0xDF, true},      {"tau", 0x3C4, false},
    {"there4", 0x2234, false}, {"theta", 0x3B8, false},    {"thetasym", 0x3D1, false},
    {"thinsp", 0x2009, false}, {"thorn", 0xFE, true},      {"tilde", 0x2DC, false},
    {"times", 0xD7, true},     {"trade", 0x2122, false},   {"uArr", 0x21D1, false},
    {"uacute", 0xFA, true},    {"uarr", 0x2191, false},    {"ucirc", 0xFB, true},
    {"ugrave", 0xF9, true},    {"uml", 0xA8, true},        {"upsih", 0x3D2, false},
    {"upsilon", 0x3C5, false}, {"uuml", 0xFC, true},       {"weierp", 0x2118, false},
    {"xi", 0x3BE, false},      {"yacute", 0xFD, true},     {"yen", 0xA5, true},
    {"yuml", 0xFF, true},      {"zeta", 0x3B6, false},     {"zwj", 0x200D, false},
    {"zwnj", 0x200C, false},
}};

// The binary search misses rows that are out of place without any sign of it, so a wrong order has
// to stop the build. Capitals sort before small letters and digits before letters: "sup", "sup1",
// "supe". An array size larger than the number of rows fails here too, because the filler rows
// have empty names that sort before "zwnj".
static_assert(std::is_sorted(NAMED.begin(), NAMED.end(),
                             [](const NamedReference& a, const NamedReference& b) {
                                 return a.name < b.name;
                             }));

// Numbers 0x80 to 0x9F mean their Windows-1252 characters, as pages written in it intend.
constexpr std::array<char32_t, 32> WINDOWS_1252 = {
    0x20AC, 0x81,   0x201A, 0x192,  0x201E, 0x2026, 0x2020, 0x2021, 0x2C6,  0x2030, 0x160,
    0x2039, 0x152,  0x8D,   0x17D,  0x8F,   0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x2DC,  0x2122, 0x161,  0x203A, 0x153,  0x9D,   0x17E,  0x178};

// U+FFFD, written for the numbers that cannot stand for a character: 0, surrogates, and values
// past the end of Unicode.
constexpr char32_t REPLACEMENT = 0xFFFD;
// Far longer than the longest name in the table ("thetasym", 8 bytes), so cutting a run here
// cannot hide a match. It bounds the shortening search in named_reference when a lone '&' is
// followed by a long stretch without a stop byte.
constexpr std::size_t LONGEST_NAME_RUN = 32;
// The bytes that end a name. '&' is one of them, so in "&foo&amp;" the second reference is still
// found by itself. The count 8 is given by hand and has to follow any change to the characters.
constexpr std::string_view NAME_STOPS = std::string_view("\t\n\f <&#;", 8);

// The row with exactly this name, or null. The pointer leads into the constant table, so it stays
// valid for the whole run.
const NamedReference* find_named(std::string_view name) {
    const auto* found = std::lower_bound(
        NAMED.begin(), NAMED.end(), name,
        [](const NamedReference& row, std::string_view key) { return row.name < key; });
    // lower_bound gives the first row not below the key, which need not be equal to it: "b" lands
    // on "bdquo". Past the last name it gives the end, which must not be read.
    return found != NAMED.end() && found->name == name ? found : nullptr;
}

// Controls and non-characters a numeric reference may not produce: they are dropped.
bool dropped_code_point(char32_t c) {
    // Tab, line feed, form feed and carriage return (0x9, 0xA, 0xC, 0xD) fall between the ranges
    // and are kept. The last test ignores the plane and the lowest bit, so it catches the final
    // two code points of every plane: 0xFFFE, 0xFFFF, 0x1FFFE and so on.
    return (c >= 0x1 && c <= 0x8) || c == 0xB || (c >= 0xE && c <= 0x1F) ||
           (c >= 0x7F && c <= 0x9F) || (c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE;
}

// The text a numeric reference stands for; `value` is capped above the Unicode range.
void append_number(std::string& out, char32_t value) {
    if (value == 0) return append_utf8(out, REPLACEMENT);
    if (value == 0xD) return out.push_back('\r');
    // This has to come before the drop test, which would discard the whole range. "&#150;" is
    // 0x96, index 22, and gives 0x2013, an en dash. The five entries equal to their own number
    // (0x81, 0x8D, 0x8F, 0x90, 0x9D) are written as those control characters.
    if (value >= 0x80 && value <= 0x9F) return append_utf8(out, WINDOWS_1252[value - 0x80]);
    // Surrogates have no valid UTF-8 form. The cap 0x110000 set by numeric_reference also ends
    // here, so a number of any excessive size gives one replacement character.
    if ((value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) {
        return append_utf8(out, REPLACEMENT);
    }
    // A dropped number writes nothing, yet the caller still counts its bytes as taken: "a&#1;b"
    // becomes "ab".
    if (!dropped_code_point(value)) append_utf8(out, value);
}

// The digit's value, or -1 for a byte that ends the number. In decimal mode letters end it too, so
// "&#12a" reads 12 and leaves the "a" as text.
int digit_value(char c, bool hex) {
    if (c >= '0' && c <= '9') return c - '0';
    if (!hex) return -1;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A numeric reference at the front of `rest` (just after "&#"): the bytes it takes, or 0.
std::size_t numeric_reference(std::string_view rest, std::string& out) {
    const bool hex = !rest.empty() && (rest[0] == 'x' || rest[0] == 'X');
    std::size_t at = hex ? 1 : 0;
    // Kept to tell "no digits at all" from a value of zero: "&#x;" is no reference, while "&#0;"
    // is one.
    const std::size_t first_digit = at;
    char32_t value = 0;
    for (; at < rest.size(); ++at) {
        const int digit = digit_value(rest[at], hex);
        if (digit < 0) break;
        // Capping at every step keeps the arithmetic within 32 bits however many digits follow:
        // the largest intermediate value is 0x110000 * 16 + 15. A value that has reached the cap
        // stays there, as each further digit can only raise it again.
        value = std::min<char32_t>(value * (hex ? 16 : 10) + digit, 0x110000);
    }
    // Nothing has been appended yet, as a return of 0 requires: the caller then writes the '&' and
    // goes over the same bytes as text.
    if (at == first_digit) return 0;
    // The semicolon is optional and is swallowed when present. For "65;B" the result is 3: two
    // digits and the semicolon.
    if (at < rest.size() && rest[at] == ';') ++at;
    append_number(out, value);
    return at;
}

// A named reference at the front of `rest` (just after "&"): the bytes it takes, or 0. Without
// an exact match the longest legacy name the run starts with is taken, the rest left as text.
std::size_t named_reference(std::string_view rest, std::string& out) {
    // With no stop byte ahead, find_first_of gives npos; the minimum turns that into the cap, and
    // substr shortens it to what is left of the text.
    const std::string_view run =
        rest.substr(0, std::min(rest.find_first_of(NAME_STOPS), LONGEST_NAME_RUN));
    if (run.empty()) return 0;
    const bool semicolon = run.size() < rest.size() && rest[run.size()] == ';';
    // A name that is not legacy needs its semicolon: "&alpha;" is replaced, while "&alpha" fails
    // here, finds no legacy name among its shorter forms and stays text.
    if (const NamedReference* row = find_named(run); row && (semicolon || row->legacy)) {
        append_utf8(out, row->code_point);
        return run.size() + (semicolon ? 1 : 0);
    }
    // Longest first, so that "&sup2x" gives the superscript two. "&notit;" has no exact row;
    // "noti" fails, "not" is legacy, 3 is returned, and "it;" stays as text with its semicolon.
    // The shortest legacy names ("lt", "gt") have two letters, hence the lower bound. The run is
    // not empty here, so the subtraction cannot wrap.
    for (std::size_t size = semicolon ? run.size() : run.size() - 1; size >= 2; --size) {
        if (const NamedReference* row = find_named(run.substr(0, size)); row && row->legacy) {
            append_utf8(out, row->code_point);
            return size;
        }
    }
    return 0;
}

}  // namespace

std::string html_unescape(std::string_view text) {
    std::string out;
    // One reservation is enough, as no replacement is longer than its spelling. The tightest case
    // is "&#0": three bytes in, and three bytes for U+FFFD out.
    out.reserve(text.size());
    while (!text.empty()) {
        const std::size_t amp = text.find('&');
        // Without a further '&' the position is npos, and this copies the whole remainder before
        // the loop ends.
        out.append(text.substr(0, amp));
        if (amp == std::string_view::npos) break;
        const std::string_view rest = text.substr(amp + 1);
        const std::size_t taken = rest.starts_with('#') ? numeric_reference(rest.substr(1), out)
                                                        : named_reference(rest, out);
        if (taken == 0) {
            // Only the '&' is consumed, so the bytes after it are searched again and "&&lt;"
            // becomes "&<". Each round shortens the text by at least one byte, which ends the
            // loop.
            out.push_back('&');
            text = rest;
        } else {
            // The numeric reader starts after the '#' and does not count it, so one is added: in
            // "&#65;B" it takes 3, 4 bytes are skipped, and "B" remains.
            text = rest.substr(taken + (rest.starts_with('#') ? 1 : 0));
        }
    }
    return out;
}

}  // namespace kiv::sense
