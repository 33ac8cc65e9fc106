/*
 * Brings host names to one comparable form and tests names against simple rules. A name that
 * passes the quick byte scan is only viewed; otherwise it is trimmed and then converted to its
 * A-label, viewed as trimmed, or lower-cased into the object's own storage. The www helpers and
 * the PAC check know only lower case, so they suit names already in that form, while the word
 * search folds the host's case itself.
 */
#include "common/host_name.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "common/idna.h"
#include "common/text.h"

namespace kiv {
namespace {

// No byte is a blank or control character, non-ASCII or an upper-case letter, and the name
// does not end in a dot: eight bytes at a time.
bool already_normal(std::string_view raw) {
    if (raw.empty() || raw.back() == '.') return false;
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    constexpr std::uint64_t highs = 0x8080808080808080ULL;
    const char* p = raw.data();
    std::size_t left = raw.size();
    while (left >= 8) {
        std::uint64_t w;
        std::memcpy(&w, p, 8);
        const std::uint64_t low7 = w & ~highs;
        // A byte below 0x21 gets its top bit set by the subtraction. A borrow can mark a neighbour
        // only when a lower byte truly matched, so the yes or no for the whole word stays right.
        const std::uint64_t below_bang = (w - ones * 0x21) & ~w & highs;  // < '!'
        // The top bit survives only for bytes strictly between 0x40 and 0x5B: 'Z' (90) gives 218 -
        // 90 = 128 and 90 + 63 = 153, both with the bit, while '[' (91) gives 127 and drops out.
        const std::uint64_t upper =
            ((ones * (127 + 0x5B) - low7) & ~w & (low7 + ones * (127 - 0x40))) & highs;
        if ((w & highs) | below_bang | upper) return false;
        p += 8;
        left -= 8;
    }
    for (; left > 0; --left, ++p) {
        const auto u = static_cast<unsigned char>(*p);
        if (u <= ' ' || u >= 0x80 || (u >= 'A' && u <= 'Z')) return false;
    }
    return true;
}

// Trimmed and every end dot removed, case left alone.
std::string_view trim_host(std::string_view host) {
    host = trim_view(host);
    while (!host.empty() && host.back() == '.') host.remove_suffix(1);
    return host;
}

}  // namespace

std::string normalize_host(std::string_view host) { return to_lower_ascii(trim_host(host)); }

std::string_view strip_www(std::string_view host) {
    if (host.size() > 4 && host.substr(0, 4) == "www.") host.remove_prefix(4);
    return host;
}

std::string www_twin(std::string_view host) {
    if (host.starts_with("www.")) return std::string(host.substr(4));
    return "www." + std::string(host);
}

// ---- The normal form of a host ----

NormalHost::NormalHost(std::string_view raw) {
    // Names from the DNS server and the proxy mostly come in normal form already: one pass
    // finds that out.
    if (already_normal(raw)) {
        view_ = raw;
        return;
    }
    const std::string_view trimmed = trim_host(raw);

    bool upper = false;
    bool non_ascii = false;
    for (const char c : trimmed) {
        if (c >= 'A' && c <= 'Z') upper = true;
        if (static_cast<unsigned char>(c) >= 0x80) non_ascii = true;
    }
    if (non_ascii) {
        // When conversion fails, the non-ASCII bytes are dropped, which can bare a new end dot, so
        // dots are removed once more.
        heap_ = ascii_host(to_lower_ascii(trimmed));
        while (!heap_.empty() && heap_.back() == '.') heap_.pop_back();
        view_ = heap_;
        return;
    }
    if (!upper) {
        view_ = trimmed;
        return;
    }
    char* out = buffer_.data();
    if (trimmed.size() > buffer_.size()) {
        heap_.resize(trimmed.size());
        out = heap_.data();
    }
    for (std::size_t i = 0; i < trimmed.size(); ++i) {
        const char c = trimmed[i];
        out[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    // The view points into this object's own storage, so a copied object would view the wrong one.
    view_ = std::string_view(out, trimmed.size());
}

bool is_pac_safe(std::string_view name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
    });
}

bool host_has_word(std::string_view host, std::string_view word) {
    if (word.empty() || word.size() > host.size()) return false;
    const auto edge = [](char c) { return c == '.' || c == '-'; };
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    for (std::size_t at = 0; at + word.size() <= host.size(); ++at) {
        // For "wise" in "otherwise-shop.com", position 5 is skipped because host[4] is 'r'.
        if (at > 0 && !edge(host[at - 1])) continue;
        const std::size_t end = at + word.size();
        if (end < host.size() && !edge(host[end])) continue;
        if (std::equal(word.begin(), word.end(), host.begin() + static_cast<std::ptrdiff_t>(at),
                       [&](char w, char h) { return w == lower(h); }))
            return true;
    }
    return false;
}

}  // namespace kiv
