// A cache from exact DNS query bytes to answer bytes with absolute expiry times, holding at
// most `capacity` entries; when full, the oldest inserted entry goes first. Not locked: its
// owner guards it (the DNS server touches its own only from the engine loop).
#pragma once

#include <cstddef>
#include <list>
#include <optional>
#include <string>
#include <unordered_map>

namespace kiv::trackers {

class AnswerCache {
public:
    explicit AnswerCache(std::size_t capacity) : capacity_(capacity) {}

    // The live answer; an expired entry is removed and counts as a miss.
    std::optional<std::string> get(const std::string& key, double now) {
        const auto found = entries_.find(key);
        if (found == entries_.end()) return std::nullopt;
        if (found->second.expires <= now) {
            order_.erase(found->second.place);
            entries_.erase(found);
            return std::nullopt;
        }
        return found->second.answer;
    }

    // A key already held keeps its place in the insertion order.
    void put(const std::string& key, std::string answer, double expires) {
        if (auto found = entries_.find(key); found != entries_.end()) {
            found->second.answer = std::move(answer);
            found->second.expires = expires;
            return;
        }
        if (capacity_ == 0) return;
        if (entries_.size() >= capacity_) {
            entries_.erase(order_.front());
            order_.pop_front();
        }
        order_.push_back(key);
        entries_.emplace(key, Entry{expires, std::move(answer), std::prev(order_.end())});
    }

    std::size_t size() const { return entries_.size(); }

private:
    struct Entry {
        double expires;
        std::string answer;
        std::list<std::string>::iterator place;
    };

    std::size_t capacity_;
    std::unordered_map<std::string, Entry> entries_;
    std::list<std::string> order_;  // keys, oldest inserted first
};

}  // namespace kiv::trackers
