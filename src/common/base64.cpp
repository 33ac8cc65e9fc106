/*
 * Converts between bytes and base64 text, with one encoder and one decoder shared by both
 * alphabets. The public functions just choose the alphabet and, when encoding, whether to pad. The
 * decoder refuses malformed text with nullopt rather than skipping characters, so line breaks and
 * spaces make it fail.
 */
#include "common/base64.h"

#include <array>

namespace kiv {
namespace {

constexpr std::string_view STANDARD =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view URL_SAFE =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

std::string encode(std::string_view bytes, std::string_view alphabet, bool padded) {
    std::string out;
    // Rounds up to whole groups of three bytes, four characters each; unpadded output may use
    // slightly less.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    // Goes through unsigned char because a negative char would spread its sign bits over the other
    // bytes of the group.
    const auto at = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
    for (; i + 3 <= bytes.size(); i += 3) {
        const unsigned v = (at(i) << 16) | (at(i + 1) << 8) | at(i + 2);
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
        out += alphabet[v & 63];
    }
    const std::size_t left = bytes.size() - i;
    // One leftover byte fills two characters, the second padded with four zero bits: "M" (77)
    // gives the values 19 and 16, so "TQ==".
    if (left == 1) {
        const unsigned v = at(i) << 16;
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        if (padded) out += "==";
    } else if (left == 2) {
        const unsigned v = (at(i) << 16) | (at(i + 1) << 8);
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
        if (padded) out += '=';
    }
    return out;
}

std::optional<std::string> decode(std::string_view text, std::string_view alphabet) {
    std::array<int, 256> value{};
    value.fill(-1);
    for (std::size_t k = 0; k < alphabet.size(); ++k)
        value[static_cast<unsigned char>(alphabet[k])] = static_cast<int>(k);

    std::size_t pad = 0;
    while (!text.empty() && text.back() == '=' && pad < 2) {
        text.remove_suffix(1);
        ++pad;
    }
    // A single character past a group of four holds 6 bits, too few for a byte, so no valid
    // encoding has this length.
    if (text.size() % 4 == 1) return std::nullopt;
    if (pad > 0 && (text.size() + pad) % 4 != 0) return std::nullopt;

    std::string out;
    out.reserve(text.size() * 3 / 4);
    unsigned buffer = 0;
    int bits = 0;
    for (char c : text) {
        const int v = value[static_cast<unsigned char>(c)];
        if (v < 0) return std::nullopt;
        // Older bits may shift out at the top of the buffer; they were already written, and fewer
        // than 8 are ever pending. For "TQ" it reaches 1232, and 1232 >> 4 is 77, "M", with four
        // zero bits left. "TR" would leave a 1 there and be refused.
        buffer = (buffer << 6) | static_cast<unsigned>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((buffer >> bits) & 0xFF);
        }
    }
    // Leftover bits must be zero, so each byte string has exactly one encoding.
    if (bits > 0 && (buffer & ((1u << bits) - 1)) != 0) return std::nullopt;
    return out;
}

}  // namespace

std::string base64_encode(std::string_view bytes) { return encode(bytes, STANDARD, true); }
std::string base64url_encode(std::string_view bytes, bool padded) {
    return encode(bytes, URL_SAFE, padded);
}
std::optional<std::string> base64_decode(std::string_view text) { return decode(text, STANDARD); }
std::optional<std::string> base64url_decode(std::string_view text) {
    return decode(text, URL_SAFE);
}

}  // namespace kiv
