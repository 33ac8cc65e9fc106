/*
 * Keeps three structures in step: the slots by id, a count per address, and a list of waiting ids
 * in the order they began to wait. Each slot stores the iterator of its own list entry, so it
 * leaves the list without a search; erasing one std::list entry leaves the other iterators valid.
 * Admission makes room by releasing a waiting connection and hands its id back to the caller.
 */
#include "dashboard/client_slots.h"

namespace kiv::dashboard {

ClientSlots::Admission ClientSlots::admit(Id id, const std::string& client) {
    Admission admission;
    const bool client_full = open_from(client) >= limits_.per_client;
    const bool all_full = slots_.size() >= limits_.total;
    if (client_full || all_full) {
        // A waiting connection of the same address frees both bounds at once.
        std::optional<Id> victim = oldest_waiting(&client);
        // Evicting another address cannot help a client at its own bound: with 64 of 64 open it
        // would still have 64.
        if (!victim && !client_full) victim = oldest_waiting(nullptr);
        if (!victim) return admission;
        release(*victim);
        admission.evicted = victim;
    }
    waiting_.push_back(id);
    slots_[id] = Slot{client, std::prev(waiting_.end())};
    ++per_client_[client];
    admission.admitted = true;
    return admission;
}

void ClientSlots::set_waiting(Id id, bool waiting) {
    const auto it = slots_.find(id);
    if (it == slots_.end()) return;
    Slot& slot = it->second;
    if (slot.waiting) {
        waiting_.erase(*slot.waiting);
        slot.waiting.reset();
    }
    if (waiting) {
        waiting_.push_back(id);
        slot.waiting = std::prev(waiting_.end());
    }
}

void ClientSlots::release(Id id) {
    const auto it = slots_.find(id);
    if (it == slots_.end()) return;
    if (it->second.waiting) waiting_.erase(*it->second.waiting);
    const auto count = per_client_.find(it->second.client);
    // Dropping a count at zero keeps the map to addresses with open connections.
    if (--count->second == 0) per_client_.erase(count);
    slots_.erase(it);
}

std::size_t ClientSlots::open_from(const std::string& client) const {
    const auto it = per_client_.find(client);
    return it == per_client_.end() ? 0 : it->second;
}

std::optional<ClientSlots::Id> ClientSlots::oldest_waiting(const std::string* client) const {
    for (const Id id : waiting_) {
        if (!client || slots_.at(id).client == *client) return id;
    }
    return std::nullopt;
}

}  // namespace kiv::dashboard
