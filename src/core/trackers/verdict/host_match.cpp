#include "core/trackers/verdict/host_match.h"

#include <cstring>

#include "common/text.h"
#include "core/trackers/lists/host_form.h"

namespace kiv::trackers {
namespace {

bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::uint64_t mix(std::uint64_t h) {
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ULL;
    h ^= h >> 33;
    return h;
}

std::uint64_t label_hash(std::string_view label) {
    std::uint64_t h = 0x9e3779b97f4a7c15ULL ^ (label.size() * 0xbf58476d1ce4e5b9ULL);
    const char* p = label.data();
    std::size_t left = label.size();
    while (left >= 8) {
        std::uint64_t v;
        std::memcpy(&v, p, 8);
        h = (h ^ v) * 0x94d049bb133111ebULL;
        h ^= h >> 31;
        p += 8;
        left -= 8;
    }
    if (left > 0) {
        std::uint64_t v = 0;
        for (std::size_t i = 0; i < left; ++i)
            v |= static_cast<std::uint64_t>(static_cast<unsigned char>(p[i])) << (8 * i);
        h = (h ^ v) * 0x94d049bb133111ebULL;
        h ^= h >> 31;
    }
    return h;
}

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
        const std::uint64_t below_bang = (w - ones * 0x21) & ~w & highs;  // < '!'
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

constexpr std::uint64_t KEY_SEED = 0x6b69762e686f7374ULL;

std::uint64_t chain(std::uint64_t key, std::string_view label) {
    return mix(key * 0x9e3779b97f4a7c15ULL + label_hash(label));
}

}  // namespace

NormalHost::NormalHost(std::string_view raw) {
    // Names from the DNS server and the proxy mostly come in normal form already: one pass
    // finds that out.
    if (already_normal(raw)) {
        view_ = raw;
        return;
    }
    std::size_t begin = 0;
    std::size_t end = raw.size();
    while (begin < end && is_space(raw[begin])) ++begin;
    while (end > begin && is_space(raw[end - 1])) --end;
    while (end > begin && raw[end - 1] == '.') --end;
    const std::string_view trimmed = raw.substr(begin, end - begin);

    bool upper = false;
    bool non_ascii = false;
    for (const char c : trimmed) {
        if (c >= 'A' && c <= 'Z') upper = true;
        if (static_cast<unsigned char>(c) >= 0x80) non_ascii = true;
    }
    if (non_ascii) {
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
    view_ = std::string_view(out, trimmed.size());
}

std::uint64_t host_key(std::string_view host) {
    std::uint64_t key = KEY_SEED;
    std::size_t end = host.size();
    while (true) {
        const std::size_t dot = end == 0 ? std::string_view::npos : host.rfind('.', end - 1);
        const std::size_t start = dot == std::string_view::npos ? 0 : dot + 1;
        key = chain(key, host.substr(start, end - start));
        if (dot == std::string_view::npos) return key;
        end = dot;
    }
}

HostSuffixes::HostSuffixes(std::string_view host) : host_(host) {
    if (host.empty()) return;
    std::uint64_t key = KEY_SEED;
    std::size_t end = host.size();
    std::size_t n = 0;
    while (n < MAX_SUFFIXES) {
        const std::size_t dot = end == 0 ? std::string_view::npos : host.rfind('.', end - 1);
        const std::size_t start = dot == std::string_view::npos ? 0 : dot + 1;
        key = chain(key, host.substr(start, end - start));
        starts_[MAX_SUFFIXES - 1 - n] = static_cast<std::uint32_t>(start);
        keys_[MAX_SUFFIXES - 1 - n] = key;
        ++n;
        if (dot == std::string_view::npos) break;
        end = dot;
    }
    first_ = MAX_SUFFIXES - n;
    count_ = n;
}

std::vector<std::string> suffixes(std::string_view host) {
    const NormalHost normal(host);
    std::vector<std::string> out;
    std::string_view tail = normal.view();
    while (!tail.empty()) {
        out.emplace_back(tail);
        const std::size_t dot = tail.find('.');
        if (dot == std::string_view::npos) break;
        tail.remove_prefix(dot + 1);
    }
    return out;
}

namespace {

std::optional<double> as_number(const Json& value) {
    if (value.is_number()) return value.get<double>();
    return std::nullopt;
}

}  // namespace

bool live_until(std::string_view host, const Json& mapping, double now) {
    if (!mapping.is_object() || mapping.empty()) return false;
    for (const std::string& tail : suffixes(host)) {
        const auto found = mapping.find(tail);
        if (found == mapping.end()) continue;
        const auto until = as_number(*found);
        if (until && *until > now) return true;
    }
    return false;
}

std::optional<std::string> live_category(std::string_view host, const Json& mapping, double now) {
    if (!mapping.is_object() || mapping.empty()) return std::nullopt;
    for (const std::string& tail : suffixes(host)) {
        const auto found = mapping.find(tail);
        if (found == mapping.end() || !found->is_array() || found->empty()) continue;
        const auto until = as_number((*found)[0]);
        if (!until || *until <= now) continue;
        if (found->size() > 1 && (*found)[1].is_string() &&
            !(*found)[1].get<std::string>().empty()) {
            return (*found)[1].get<std::string>();
        }
        return std::string("tracker");
    }
    return std::nullopt;
}

std::string without_empty_labels(std::string_view host) {
    const NormalHost normal(host);
    std::string name;
    for (std::string_view rest = normal.view(); !rest.empty();) {
        const std::size_t dot = rest.find('.');
        const std::string_view label = rest.substr(0, dot);
        if (!label.empty()) {
            if (!name.empty()) name += '.';
            name += label;
        }
        if (dot == std::string_view::npos) break;
        rest.remove_prefix(dot + 1);
    }
    return name;
}

}  // namespace kiv::trackers
