// The event flow's queue: a fixed ring of event slots that producers fill and one flow thread
// drains in batches. push() may be called from any thread and never waits for the drain: a full
// ring drops the event and counts it, a closed one drops it. take() and release() belong to the
// one draining thread. The slots keep their strings' capacity, so a steady stream of events
// allocates nothing in the ring itself; a slot's text beyond SLOT_TEXT_KEEP is given back.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/flow/flow_event.h"

namespace kiv::core {

class FlowRing {
public:
    static constexpr std::size_t SLOT_TEXT_KEEP = 512;

    explicit FlowRing(std::size_t slots);

    // Copies the event into the next free slot. False when the ring is full (counted) or closed.
    bool push(flow::FlowEvent&& event);

    // The next run of waiting events in ring order (at most `most`, contiguous), waiting up to
    // `idle` when none waits; empty when none came. None once the ring is closed and drained.
    // The slots stay the caller's until release().
    std::optional<std::span<flow::FlowEvent>> take(std::size_t most,
                                                   std::chrono::milliseconds idle);
    // Gives the slots of the last take back to the producers.
    void release(std::size_t count);

    // Every later push is dropped; events already in wait to be taken. Wakes the drain.
    void close();

    // Events dropped because the ring was full.
    long long dropped() const { return dropped_.load(std::memory_order_relaxed); }
    // The drops since the last call, by category, so what was dropped can still be counted
    // where it is stored. At most MAX_DROP_CATEGORIES; the rest are tallied under "other".
    std::vector<std::pair<std::string, long long>> take_drops();

    static constexpr std::size_t MAX_DROP_CATEGORIES = 32;

private:
    static void recycle(flow::FlowEvent& slot);
    void tally_drop(std::string_view category);

    std::mutex mutex_;
    std::condition_variable ready_;
    std::vector<flow::FlowEvent> slots_;  // fixed size
    std::size_t head_ = 0;                // guarded by mutex_: the oldest waiting or taken slot
    std::size_t count_ = 0;               // guarded by mutex_: waiting and taken slots
    bool closed_ = false;                 // guarded by mutex_
    bool drain_waiting_ = false;          // guarded by mutex_: the drain sleeps on an empty ring
    std::atomic<long long> dropped_{0};
    std::vector<std::pair<std::string, long long>> drops_;  // guarded by mutex_
};

}  // namespace kiv::core
