// A cache from exact DNS query bytes to answer bytes with absolute expiry times, holding at
// most `capacity` entries; when full, the oldest inserted entry goes first. Not locked: its
// owner guards it (the DNS server touches its own only from the engine loop).
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "common/bounded_map.h"

namespace kiv::trackers {

class AnswerCache {
public:
    explicit AnswerCache(std::size_t capacity) : entries_(capacity) {}

    // The live answer; an expired entry is removed and counts as a miss.
    std::optional<std::string> get(const std::string& key, double now) {
        const std::string* answer = entries_.find_live(key, now);
        if (answer == nullptr) return std::nullopt;
        return *answer;
    }

    // A key already held keeps its place in the insertion order.
    void put(const std::string& key, std::string answer, double expires) {
        entries_.put(key, std::move(answer), expires,
                     BoundedMap<std::string>::Rewrite::keeps_place);
    }

    std::size_t size() const { return entries_.size(); }

private:
    BoundedMap<std::string> entries_;
};

}  // namespace kiv::trackers
