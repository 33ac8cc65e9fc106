// A map from host name to a value that keeps at most `capacity` hosts, dropping the one touched
// longest ago. The moment's memories keyed by outside names use it, so a flood of names cannot
// grow them. Not locked: its owner's mutex guards it.
#pragma once

#include <cstddef>
#include <list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace kiv::moment {

// The bound of every memory keyed by outside names.
inline constexpr std::size_t HOST_MEMORY_MAX = 4000;

template <class Value>
class HostLru {
public:
    explicit HostLru(std::size_t capacity = HOST_MEMORY_MAX) : capacity_(capacity) {}

    // The host's value, touched; nullptr when absent.
    Value* find(const std::string& host) {
        const auto it = index_.find(host);
        if (it == index_.end()) return nullptr;
        order_.splice(order_.begin(), order_, it->second);
        return &it->second->second;
    }

    // The host's value, touched; a new host gets `fresh` and may push out the oldest.
    Value& get_or_add(const std::string& host, Value fresh = Value()) {
        if (Value* found = find(host)) return *found;
        order_.emplace_front(host, std::move(fresh));
        index_.emplace(host, order_.begin());
        if (order_.size() > capacity_) {
            index_.erase(order_.back().first);
            order_.pop_back();
        }
        return order_.front().second;
    }

    bool erase(const std::string& host) {
        const auto it = index_.find(host);
        if (it == index_.end()) return false;
        order_.erase(it->second);
        index_.erase(it);
        return true;
    }

    // Drops every host for which `drop(host)` holds.
    template <class Drop>
    void erase_hosts_if(Drop drop) {
        for (auto it = order_.begin(); it != order_.end();) {
            if (drop(std::string_view(it->first))) {
                index_.erase(it->first);
                it = order_.erase(it);
            } else {
                ++it;
            }
        }
    }

    void clear() {
        index_.clear();
        order_.clear();
    }

    std::size_t size() const { return order_.size(); }

private:
    using Entry = std::pair<std::string, Value>;
    std::size_t capacity_;
    std::list<Entry> order_;  // touched most recently first
    std::unordered_map<std::string, typename std::list<Entry>::iterator> index_;
};

}  // namespace kiv::moment
