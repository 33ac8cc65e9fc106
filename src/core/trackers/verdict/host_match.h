// The one dotted-suffix matcher of every allow and block list: a host "matches" a collection
// when the host or any tail after one of its dots is in it. Pure; any thread. The verdict path
// uses `NormalHost` (common/host_name.h) and `HostSuffixes`, which allocate nothing for
// ordinary names.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/host_name.h"
#include "common/json.h"

namespace kiv::trackers {

// The key under which the host sets file a name: a 64-bit hash chained label by label from
// the right, so that the keys of all suffixes of a name come out of one pass over it.
std::uint64_t host_key(std::string_view normal_host);

// The dotted suffixes of a name in normal form, longest first, each with its `host_key`.
// A name of more than MAX_SUFFIXES labels (no real host has that many) keeps its shortest
// MAX_SUFFIXES suffixes.
class HostSuffixes {
public:
    static constexpr std::size_t MAX_SUFFIXES = 128;

    explicit HostSuffixes(std::string_view normal_host);

    std::size_t size() const { return count_; }
    std::string_view name(std::size_t i) const { return host_.substr(starts_[first_ + i]); }
    std::uint64_t key(std::size_t i) const { return keys_[first_ + i]; }
    // Labels in suffix i (the name itself has size() labels when nothing was cut).
    std::size_t labels(std::size_t i) const { return count_ - i; }

private:
    std::string_view host_;
    std::size_t first_ = 0;
    std::size_t count_ = 0;
    // Left uninitialised: only [first_, MAX_SUFFIXES) is ever written and read.
    std::array<std::uint32_t, MAX_SUFFIXES> starts_;
    std::array<std::uint64_t, MAX_SUFFIXES> keys_;
};

// The dotted suffixes of the normal form of `host`, longest first; empty for an empty name.
std::vector<std::string> suffixes(std::string_view host);

// The normal form with empty labels dropped ("a..b.com." gives "a.b.com").
std::string without_empty_labels(std::string_view host);

// True when any dotted suffix of `host` is in `names` (a set with heterogeneous `contains`).
template <class Names>
bool in_set(std::string_view host, const Names& names) {
    if (names.empty()) return false;
    const NormalHost normal(host);
    std::string_view tail = normal.view();
    while (!tail.empty()) {
        if (names.contains(tail)) return true;
        const std::size_t dot = tail.find('.');
        if (dot == std::string_view::npos) break;
        tail.remove_prefix(dot + 1);
    }
    return false;
}

// `tail` without its first label; empty when it has no dot. Labels are short, so a plain scan
// beats a library search here.
inline std::string_view parent_of(std::string_view tail) {
    for (std::size_t i = 0; i < tail.size(); ++i) {
        if (tail[i] == '.') return tail.substr(i + 1);
    }
    return {};
}

// True when any dotted suffix of `host` is one of the fixed names (compile-time tables).
template <std::size_t N>
bool in_fixed_set(std::string_view normal_host, const std::array<std::string_view, N>& names) {
    // Most suffixes have a length no entry has: test that with one bit first.
    std::uint64_t lengths = 0;
    for (const std::string_view name : names) lengths |= name.size() < 64 ? 1ULL << name.size() : 0;
    std::string_view tail = normal_host;
    while (!tail.empty()) {
        if (tail.size() >= 64 || (lengths >> tail.size()) & 1) {
            for (const std::string_view name : names) {
                if (name.size() == tail.size() && name == tail) return true;
            }
        }
        tail = parent_of(tail);
    }
    return false;
}

template <std::size_t N>
bool is_fixed_name(std::string_view normal_host, const std::array<std::string_view, N>& names) {
    for (const std::string_view name : names) {
        if (name == normal_host) return true;
    }
    return false;
}

// True when, for any dotted suffix of `host` present in the JSON object `mapping`, its value
// read as a number is later than `now`. Values that are no number are skipped.
bool live_until(std::string_view host, const Json& mapping, double now);

// Walks the dotted suffixes longest first; for the first whose row in `mapping` is a non-empty
// array whose first element, read as a number, is later than `now`, gives the row's second
// element (or "tracker" when it is missing or empty). Malformed rows are skipped; nullopt when
// nothing is live.
std::optional<std::string> live_category(std::string_view host, const Json& mapping, double now);

}  // namespace kiv::trackers
