#include "common/idna.h"

#include <cstdlib>
#include <memory>

#include <idn2.h>

#include "common/text.h"

namespace kiv {
namespace {

// "." and the three full stops that IDNA 2003 also reads as label separators:
// U+3002 (ideographic), U+FF0E (fullwidth), U+FF61 (halfwidth ideographic).
std::size_t separator_length(std::string_view text, std::size_t at) {
    if (text[at] == '.') return 1;
    const std::string_view rest = text.substr(at);
    if (rest.starts_with("\xE3\x80\x82") || rest.starts_with("\xEF\xBC\x8E") ||
        rest.starts_with("\xEF\xBD\xA1"))
        return 3;
    return 0;
}

constexpr std::size_t MAX_LABEL = 63;

std::optional<std::string> label_to_ascii(std::string_view label) {
    if (label.empty()) return std::nullopt;
    if (is_ascii(label)) {
        if (label.size() > MAX_LABEL) return std::nullopt;
        return to_lower_ascii(label);
    }
    // Transitional TR46 processing is the mapping that matches IDNA 2003: case folding,
    // "ß" to "ss", final sigma to sigma, joiners removed, symbols still allowed.
    const std::string input(label);
    char* raw = nullptr;
    const int rc = idn2_to_ascii_8z(input.c_str(), &raw, IDN2_NFC_INPUT | IDN2_TRANSITIONAL);
    std::unique_ptr<char, decltype(&std::free)> out(raw, &std::free);
    if (rc != IDN2_OK || out == nullptr) return std::nullopt;
    std::string ascii = to_lower_ascii(out.get());
    // The mapping may itself bring in a separator (U+2488 "1." and friends): one label in,
    // one label out.
    if (ascii.empty() || ascii.size() > MAX_LABEL || ascii.find('.') != std::string::npos)
        return std::nullopt;
    return ascii;
}

}  // namespace

bool is_ascii(std::string_view text) {
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

std::optional<std::string> idna_to_ascii(std::string_view name) {
    if (name.empty()) return std::nullopt;
    std::string out;
    out.reserve(name.size());
    std::size_t start = 0;
    std::size_t at = 0;
    while (true) {
        const std::size_t sep = at < name.size() ? separator_length(name, at) : 0;
        if (at < name.size() && sep == 0) {
            ++at;
            continue;
        }
        auto label = label_to_ascii(name.substr(start, at - start));
        if (!label) return std::nullopt;
        if (!out.empty()) out += '.';
        out += *label;
        if (at >= name.size()) break;
        at += sep;
        start = at;
        if (at >= name.size()) return std::nullopt;  // an empty last label
    }
    return out;
}

std::optional<std::string> idna_to_unicode(std::string_view ascii) {
    if (ascii.empty()) return std::nullopt;
    const std::string input(ascii);
    char* raw = nullptr;
    const int rc = idn2_to_unicode_8z8z(input.c_str(), &raw, 0);
    std::unique_ptr<char, decltype(&std::free)> out(raw, &std::free);
    if (rc != IDN2_OK || out == nullptr) return std::nullopt;
    return std::string(out.get());
}

std::string ascii_host(std::string_view normalized) {
    if (is_ascii(normalized)) return std::string(normalized);
    if (auto converted = idna_to_ascii(normalized)) return std::move(*converted);
    std::string kept;
    kept.reserve(normalized.size());
    for (const char c : normalized) {
        if (static_cast<unsigned char>(c) < 0x80) kept += c;
    }
    return kept;
}

}  // namespace kiv
