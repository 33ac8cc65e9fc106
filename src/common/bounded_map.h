// A map from text key to value that holds at most `capacity` entries in an order from oldest to
// newest: putting a new key into a full map drops the oldest. `put` and `touch` make an entry the
// newest; `find` leaves the order alone, so one map serves both "least recently used" and
// "oldest written" caches. An entry may carry an expiry time (seconds on the caller's clock,
// normally `kiv::now()`), which only `find_live` and `drop_expired` read. Caches keyed by outside
// names use it, so a flood of names cannot grow them. Not locked: its owner guards it.
#pragma once

#include <cstddef>
#include <functional>
#include <limits>
#include <list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace kiv {

template <class Value>
class BoundedMap {
public:
    static constexpr double NEVER = std::numeric_limits<double>::infinity();
    // Whether putting a key already held makes it the newest or leaves it where it was.
    enum class Rewrite { makes_newest, keeps_place };

    explicit BoundedMap(std::size_t capacity) : capacity_(capacity) {}
    BoundedMap(const BoundedMap&) = delete;  // the order points into the index's own entries
    BoundedMap& operator=(const BoundedMap&) = delete;

    // The key's value, or nullptr; the order stays.
    Value* find(std::string_view key) {
        const auto it = index_.find(key);
        return it == index_.end() ? nullptr : &it->second.value;
    }

    // The key's value made the newest, or nullptr.
    Value* touch(std::string_view key) {
        const auto it = index_.find(key);
        if (it == index_.end()) return nullptr;
        order_.splice(order_.end(), order_, it->second.place);
        return &it->second.value;
    }

    // The key's value when it has not expired at `now`, or nullptr; an expired entry is dropped.
    // The order stays.
    Value* find_live(std::string_view key, double now) {
        const auto it = index_.find(key);
        if (it == index_.end()) return nullptr;
        if (it->second.expires <= now) {
            order_.erase(it->second.place);
            index_.erase(it);
            return nullptr;
        }
        return &it->second.value;
    }

    // Sets the key's value and expiry; a new key becomes the newest and, in a full map, pushes
    // out the oldest. nullptr only when the capacity is 0, which keeps nothing.
    Value* put(std::string_view key, Value value, double expires = NEVER,
               Rewrite rewrite = Rewrite::makes_newest) {
        if (const auto it = index_.find(key); it != index_.end()) {
            it->second.value = std::move(value);
            it->second.expires = expires;
            if (rewrite == Rewrite::makes_newest) {
                order_.splice(order_.end(), order_, it->second.place);
            }
            return &it->second.value;
        }
        if (capacity_ == 0) return nullptr;
        if (index_.size() >= capacity_) drop_oldest();
        const auto placed =
            index_.emplace(std::string(key), Slot{std::move(value), expires, {}}).first;
        order_.push_back(&*placed);
        placed->second.place = std::prev(order_.end());
        return &placed->second.value;
    }

    // The key's value made the newest, or `fresh` added as the newest. The capacity must be at
    // least 1.
    Value& touch_or_add(std::string_view key, Value fresh = Value()) {
        if (Value* found = touch(key)) return *found;
        return *put(key, std::move(fresh));
    }

    bool erase(std::string_view key) {
        const auto it = index_.find(key);
        if (it == index_.end()) return false;
        order_.erase(it->second.place);
        index_.erase(it);
        return true;
    }

    // Drops entries from the oldest end for as long as `stale(key, value)` holds.
    template <class Stale>
    void drop_oldest_while(Stale stale) {
        while (!order_.empty() &&
               stale(std::string_view(order_.front()->first), order_.front()->second.value))
            drop_oldest();
    }

    // Drops entries from the oldest end for as long as they have expired at `now`.
    void drop_expired(double now) {
        while (!order_.empty() && order_.front()->second.expires <= now) drop_oldest();
    }

    // Drops every entry for which `stale(key, value)` holds.
    template <class Stale>
    void erase_if(Stale stale) {
        for (auto it = order_.begin(); it != order_.end();) {
            Entry* entry = *it;
            if (stale(std::string_view(entry->first), entry->second.value)) {
                it = order_.erase(it);
                index_.erase(entry->first);
            } else {
                ++it;
            }
        }
    }

    // `visit(key, value)` for each entry, oldest first.
    template <class Visit>
    void for_each(Visit visit) const {
        for (const Entry* entry : order_)
            visit(std::string_view(entry->first), entry->second.value);
    }

    void clear() {
        order_.clear();
        index_.clear();
    }

    std::size_t size() const { return index_.size(); }

private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const {
            return std::hash<std::string_view>{}(text);
        }
    };
    struct Slot;
    using Index = std::unordered_map<std::string, Slot, Hash, std::equal_to<>>;
    using Entry = typename Index::value_type;
    using Order = std::list<Entry*>;
    // A look-up reaches the value in the index's own node, as the old hand-written caches did.
    struct Slot {
        Value value;
        double expires;
        typename Order::iterator place;
    };

    void drop_oldest() {
        Entry* oldest = order_.front();
        order_.pop_front();
        index_.erase(oldest->first);
    }

    std::size_t capacity_;
    Index index_;
    Order order_;  // oldest first; nodes of an unordered_map keep their address through rehashes
};

}  // namespace kiv
