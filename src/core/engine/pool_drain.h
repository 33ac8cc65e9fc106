// Jobs for the worker pool from a hot road (the DNS server's answers, the pause question): a
// bounded queue that a few jobs on the pool drain. A drainer is posted only when fewer than its
// number run, so a flood of jobs costs the poster no wake-up of the pool each; beyond the bound a
// job is dropped and counted, and so is one beyond the jobs a second it may take when it has such a
// bound. Any thread may post; the jobs run on the pool's threads.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "common/asio.h"

namespace kiv::core {

class PoolDrain {
public:
    // At most `most` jobs wait; at most `drainers` run at once; at most `per_second` are taken in
    // one second of the steady clock (0: no such bound). `what` names the jobs in the log when one
    // fails.
    PoolDrain(asio::any_io_executor pool, std::size_t most, std::size_t drainers, std::string what,
              std::size_t per_second = 0);

    // Queues the job; false (and counted) when the queue is full or the second's jobs are taken.
    bool post(std::function<void()> job);

    long long dropped() const;

    struct State;

private:
    asio::any_io_executor pool_;
    std::shared_ptr<State> state_;  // shared with the drainers on the pool
};

}  // namespace kiv::core
