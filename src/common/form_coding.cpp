/*
 * Encodes and decodes percent-escaped text in two variants that differ in one point: the form
 * variant writes a space as a plus sign and reads it back so. Decoding never fails; a malformed
 * escape stays in the output as it was.
 */
#include "common/form_coding.h"

namespace kiv {
namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Runs once from left to right and does not look at its own output again, so "%2541" becomes
// "%41", not "A". "%4" and "%2G" lack two hex digits and are copied unchanged.
std::string decoded(std::string_view text, bool plus_as_space) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+' && plus_as_space) {
            out += ' ';
        } else if (c == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
                   hex_value(text[i + 2]) >= 0) {
            out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

std::string form_decode(std::string_view text) { return decoded(text, true); }

std::string percent_decode(std::string_view text) { return decoded(text, false); }

namespace {

std::string encoded(std::string_view text, bool space_as_plus) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string out;
    for (const char ch : text) {
        // Unsigned, so that bytes from 0x80 up give table indexes of 0 to 15: 0xC3 becomes "%C3".
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            c == '_' || c == '.' || c == '-' || c == '~') {
            out += static_cast<char>(c);
        } else if (c == ' ' && space_as_plus) {
            out += '+';
        } else {
            out += '%';
            out += HEX[c >> 4];
            out += HEX[c & 0xF];
        }
    }
    return out;
}

}  // namespace

std::string form_encode(std::string_view text) { return encoded(text, true); }

std::string percent_encode(std::string_view text) { return encoded(text, false); }

}  // namespace kiv
