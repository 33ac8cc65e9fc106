// Jobs handed to an executor (the worker pool, the engine loop) without waiting for them, with a
// cap on how many may wait or run at once: beyond it a job is dropped and counted, so a flood of
// events cannot grow the executor's queue. Any thread. A job's failure is logged at debug on the
// flow's logger and stays on the executor's thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>

#include "common/asio.h"

namespace kiv::core {

class BoundedHandOff {
public:
    BoundedHandOff(asio::any_io_executor target, std::size_t most);

    // Posts the job; false (and counted) when `most` jobs wait or run already.
    bool post(std::function<void()> job);

    long long dropped() const { return counts_->dropped.load(std::memory_order_relaxed); }

private:
    struct Counts {
        std::atomic<std::size_t> in_flight{0};
        std::atomic<long long> dropped{0};
    };

    asio::any_io_executor target_;
    std::size_t most_;
    std::shared_ptr<Counts> counts_ = std::make_shared<Counts>();  // shared with posted jobs
};

}  // namespace kiv::core
