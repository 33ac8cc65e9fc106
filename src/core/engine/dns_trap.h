// The trap for the names the DNS server answers. The DNS server calls the hook on the engine
// loop once an answer is out; the hook only queues the name, and a few jobs on the worker pool
// drain the queue through the trap, so no answer waits for it. The queue is bounded: beyond it
// a name goes without a trap decision and is counted. A drainer is posted only when fewer than
// its number run, so a flood of names costs the loop no wake-up of the pool each.
// Any thread may push; the trap runs on the pool's threads.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "common/asio.h"
#include "core/sense/trap.h"

namespace kiv::core {

// What the pool runs for one name; empty: the trap with the program's sources.
using TrapCall = std::function<void(const sense::TrapBlock& block)>;

class TrapQueue {
public:
    // At most `most` names wait; at most `drainers` jobs run the trap at once.
    TrapQueue(asio::any_io_executor pool, std::size_t most, std::size_t drainers,
              TrapCall trap = {});

    // Queues the asked name with its answer bytes; false (and counted) when the queue is full.
    bool push(std::string name, std::string answer);

    long long dropped() const;

    struct State;

private:
    asio::any_io_executor pool_;
    std::shared_ptr<State> state_;  // shared with the drainers on the pool
};

// The DNS server's `on_answer` hook over `queue`, which must outlive it.
std::function<void(std::string_view name, std::string_view answer)> trap_on_pool(TrapQueue& queue);

}  // namespace kiv::core
