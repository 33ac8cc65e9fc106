/*
 * Matches hosts by dotted suffix in two ways. host_key and HostSuffixes fold labels from the right
 * with the same seed and step, so the key of a listed name equals the key of that suffix in a
 * longer host; both take the name as given and need it in normal form. The JSON look-ups normalise
 * the host themselves and try its suffixes as text, longest first.
 */
#include "core/trackers/verdict/host_match.h"

#include <cstring>

namespace kiv::trackers {
namespace {

std::uint64_t mix(std::uint64_t h) {
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ULL;
    h ^= h >> 33;
    return h;
}

std::uint64_t label_hash(std::string_view label) {
    // The length goes into the start value because the last bytes are zero-padded: "a" and "a"
    // plus a NUL byte pack to the same word and differ only here.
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

constexpr std::uint64_t KEY_SEED = 0x6b69762e686f7374ULL;

std::uint64_t chain(std::uint64_t key, std::string_view label) {
    return mix(key * 0x9e3779b97f4a7c15ULL + label_hash(label));
}

}  // namespace

std::uint64_t host_key(std::string_view host) {
    std::uint64_t key = KEY_SEED;
    std::size_t end = host.size();
    while (true) {
        // With a leading dot, as in ".com", end reaches 0. Without the test, end - 1 would wrap
        // round, rfind would find that dot again and the loop would never finish.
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
        // Slots fill from the back because the shortest suffix comes first. For "a.b.com", "com"
        // lands in 127, "b.com" in 126 and the full name in 125, so first_ is 125 and index 0 is
        // the longest.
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
        // An ended window does not stop the walk. With now at 100, "a.b.com" ending at 90 and
        // "b.com" at 160, the parent still gives true. A window ending exactly now is over.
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
        // The first live row decides even without a usable category; a parent's row is not asked
        // for a better one.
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
