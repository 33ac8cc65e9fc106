// Which connections the local API's server keeps open: at most `per_client` from one address
// and `total` in all. A connection over a bound takes the place of the oldest one that no
// worker holds (still sending its head, or queued for a worker), of its own address when that
// address is over its bound: a trickler costs the least to lose, and a fresh caller on
// loopback is the likeliest to be the tray or a page. Only when the workers hold every slot is
// the new one refused. Not thread-safe: the server's connection thread owns it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>

namespace kiv::dashboard {

struct SlotLimits {
    std::size_t per_client = 64;
    std::size_t total = 128;
};

class ClientSlots {
public:
    using Id = std::uint64_t;

    struct Admission {
        bool admitted = false;
        std::optional<Id> evicted;  // to close now; its slot is already released
    };

    explicit ClientSlots(SlotLimits limits) : limits_(limits) {}

    // A new connection from `client`, waiting. `id` is not open yet.
    Admission admit(Id id, const std::string& client);
    // Whether an open connection waits (true) or a worker holds it (false). A connection that
    // starts waiting again goes to the back of the eviction order.
    void set_waiting(Id id, bool waiting);
    // The connection closed; unknown ids are ignored.
    void release(Id id);

    std::size_t open() const { return slots_.size(); }
    std::size_t open_from(const std::string& client) const;

private:
    struct Slot {
        std::string client;
        std::optional<std::list<Id>::iterator> waiting;  // its place in waiting_
    };
    // The oldest waiting connection, of `client` when given.
    std::optional<Id> oldest_waiting(const std::string* client) const;

    SlotLimits limits_;
    std::unordered_map<Id, Slot> slots_;
    std::map<std::string, std::size_t> per_client_;
    std::list<Id> waiting_;  // oldest first
};

}  // namespace kiv::dashboard
