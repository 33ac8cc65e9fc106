/*
 * Trims, folds and compares text by ASCII rules, and reads and writes UTF-8. Nearly all the UTF-8
 * work rests on one decoder that takes a code point off the front of a view and turns a malformed
 * byte into U+FFFD. Repairing, cutting and counting loop over it, so they agree on what one
 * character is.
 */
#include "common/text.h"

#include <algorithm>

namespace kiv {
namespace {

// Matches ASCII bytes only, whatever the locale. Such bytes never occur inside a multi-byte UTF-8
// character, so trimming cannot split one.
bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

constexpr char32_t REPLACEMENT = 0xFFFD;

}  // namespace

// The result points into the caller's text and lives no longer than it.
std::string_view trim_view(std::string_view text) {
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    return text;
}

std::string trim(std::string_view text) { return std::string(trim_view(text)); }

std::string collapse_spaces(std::string_view text) {
    std::string out;
    bool space = false;
    for (const char c : text) {
        if (is_space(c)) {
            space = true;
            continue;
        }
        // A run of spaces is written only when a further character follows, which drops leading
        // and trailing runs: " a \t b " gives "a b".
        if (space && !out.empty()) out += ' ';
        space = false;
        out += c;
    }
    return out;
}

std::string to_lower_ascii(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), lower);
    return out;
}

std::string to_upper_ascii(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), upper);
    return out;
}

// Only A to Z are folded; accented letters must match byte for byte.
bool iequals_ascii(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return lower(x) == lower(y); });
}

bool starts_with_ci(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && iequals_ascii(text.substr(0, prefix.size()), prefix);
}

// The text must not be empty, as the first byte is read unchecked. At least one byte is taken on
// every path, so loops that run until the view is empty do end.
char32_t next_code_point(std::string_view& text) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    char32_t cp = 0;
    // The smallest code point that needs this length. It rejects overlong forms: C0 80 decodes to
    // 0, below 0x80.
    char32_t minimum = 0;
    if (lead < 0x80) {
        text.remove_prefix(1);
        return lead;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2, cp = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, cp = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, cp = lead & 0x07, minimum = 0x10000;
    } else {
        text.remove_prefix(1);
        return REPLACEMENT;
    }
    if (text.size() < length) {
        text.remove_prefix(1);
        return REPLACEMENT;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) {
            // Only the lead byte is dropped, so what follows is read afresh: E2 41 gives U+FFFD
            // and then "A".
            text.remove_prefix(1);
            return REPLACEMENT;
        }
        // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
        cp = (cp << 6) | (byte(i) & 0x3F);
    }
    // Surrogates are no characters in UTF-8, so ED A0 80 gives three U+FFFD, one per byte.
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        text.remove_prefix(1);
        return REPLACEMENT;
    }
    text.remove_prefix(length);
    return cp;
}

// Expects a code point in the range next_code_point returns; U+20AC becomes E2 82 AC.
void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::string to_valid_utf8(std::string_view text) {
    // Fast path: most text is already valid.
    std::string_view probe = text;
    bool valid = true;
    while (!probe.empty()) {
        const std::size_t before = probe.size();
        const char32_t cp = next_code_point(probe);
        // A malformed byte takes one byte off the view and a genuine U+FFFD takes three, which
        // tells the two apart.
        if (cp == REPLACEMENT && before - probe.size() != 3) {
            valid = false;
            break;
        }
        if (cp == REPLACEMENT) {
            // A genuine U+FFFD is three bytes EF BF BD; anything else was malformed.
            const std::string_view got = text.substr(text.size() - before, 3);
            if (got != "\xEF\xBF\xBD") {
                valid = false;
                break;
            }
        }
    }
    if (valid) return std::string(text);
    std::string out;
    // Only a first estimate: each malformed byte grows to three.
    out.reserve(text.size());
    std::string_view rest = text;
    while (!rest.empty()) append_utf8(out, next_code_point(rest));
    return out;
}

// Counts code points, not bytes, and never cuts inside a valid one: "a€b" with count 2 gives four
// bytes. Malformed bytes count as one each and are copied unrepaired.
std::string utf8_prefix(std::string_view text, std::size_t count) {
    std::string_view rest = text;
    for (std::size_t i = 0; i < count && !rest.empty(); ++i) next_code_point(rest);
    return std::string(text.substr(0, text.size() - rest.size()));
}

// A malformed byte counts as one, so the length is the same before and after to_valid_utf8.
std::size_t utf8_length(std::string_view text) {
    std::size_t n = 0;
    while (!text.empty()) {
        next_code_point(text);
        ++n;
    }
    return n;
}

}  // namespace kiv
