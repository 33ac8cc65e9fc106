// The trap for the names the DNS server answers. The DNS server calls the hook on the engine
// loop once an answer is out; the hook only queues the name, and a few jobs on the worker pool
// drain the queue through the landing look (a PoolDrain): the trap's decision for the name and,
// when it spikes, the page wall's look and the landing hold. So no answer waits for it. Beyond the
// queue's bound a name goes without a trap decision and is counted. Any thread may push; the trap
// runs on the pool's threads.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "common/asio.h"
#include "core/engine/pool_drain.h"
#include "core/sense/trap/trap.h"

namespace kiv::core {

// What the pool runs for one name; empty: the landing look with the program's sources.
using TrapCall = std::function<void(const sense::TrapBlock& block)>;

class TrapQueue {
public:
    // At most `most` names wait; at most `drainers` jobs run the trap at once.
    TrapQueue(asio::any_io_executor pool, std::size_t most, std::size_t drainers,
              TrapCall trap = {});

    // Queues the asked name with its answer bytes; false (and counted) when the queue is full.
    bool push(std::string name, std::string answer);

    long long dropped() const;

private:
    std::shared_ptr<const TrapCall> trap_;  // shared with the queued jobs
    PoolDrain drain_;
};

// The DNS server's `on_answer` hook over `queue`, which must outlive it.
std::function<void(std::string_view name, std::string_view answer)> trap_on_pool(TrapQueue& queue);

}  // namespace kiv::core
