// A map from text key to value that keeps its entries in the order they were last put and holds
// at most `capacity` of them: putting a new key into a full map drops the oldest. The site
// alerts and their dedupe memory are keyed by outside names, so a flood of names cannot grow
// them. Not locked: its owner's mutex guards it.
#pragma once

#include <cstddef>
#include <list>
#include <string>
#include <unordered_map>
#include <utility>

namespace kiv::moment {

template <class Value>
class RecentMap {
public:
    explicit RecentMap(std::size_t capacity) : capacity_(capacity) {}

    // The key's value, or nullptr; finding does not change the order.
    Value* find(const std::string& key) {
        const auto it = index_.find(key);
        return it == index_.end() ? nullptr : &it->second->second;
    }

    // Sets the key's value and makes it the newest entry.
    void put(const std::string& key, Value value) {
        erase(key);
        order_.emplace_back(key, std::move(value));
        index_.emplace(key, std::prev(order_.end()));
        if (order_.size() > capacity_) {
            index_.erase(order_.front().first);
            order_.pop_front();
        }
    }

    bool erase(const std::string& key) {
        const auto it = index_.find(key);
        if (it == index_.end()) return false;
        order_.erase(it->second);
        index_.erase(it);
        return true;
    }

    // Drops entries from the oldest end for as long as `stale(value)` holds.
    template <class Stale>
    void drop_oldest_while(Stale stale) {
        while (!order_.empty() && stale(order_.front().second)) {
            index_.erase(order_.front().first);
            order_.pop_front();
        }
    }

    // Drops every entry for which `stale(value)` holds.
    template <class Stale>
    void erase_if(Stale stale) {
        for (auto it = order_.begin(); it != order_.end();) {
            if (stale(it->second)) {
                index_.erase(it->first);
                it = order_.erase(it);
            } else {
                ++it;
            }
        }
    }

    // Oldest first.
    template <class Visit>
    void for_each(Visit visit) const {
        for (const auto& [key, value] : order_) visit(value);
    }

    std::size_t size() const { return order_.size(); }

private:
    using Entry = std::pair<std::string, Value>;
    std::size_t capacity_;
    std::list<Entry> order_;  // oldest first
    std::unordered_map<std::string, typename std::list<Entry>::iterator> index_;
};

}  // namespace kiv::moment
