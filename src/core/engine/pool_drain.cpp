/*
 * Runs queued jobs on the pool with a limited number of drainers. post() checks the bounds and
 * queues under the lock, then starts a drainer if fewer than the limit run; each drainer takes one
 * job at a time until the queue is empty. The drainers share the state, so jobs already queued can
 * still run after the PoolDrain itself is gone.
 */
#include "core/engine/pool_drain.h"

#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <utility>

#include "common/clock.h"
#include "common/hook.h"

namespace kiv::core {

// The plain fields without a guard note are set in the constructor and only read afterwards, so
// drainers read them without the lock.
struct PoolDrain::State {
    std::size_t most = 0;
    std::size_t drainers = 0;
    std::size_t per_second = 0;
    std::string what;
    std::mutex mu;
    std::deque<std::function<void()>> waiting;           // guarded by mu
    std::size_t draining = 0;                            // guarded by mu
    std::chrono::steady_clock::time_point second_began;  // guarded by mu
    std::size_t taken_this_second = 0;                   // guarded by mu
    std::atomic<long long> dropped{0};
};

namespace {

// Runs queued jobs until none wait.
void drain(PoolDrain::State& state) {
    for (;;) {
        std::function<void()> next;
        {
            std::lock_guard lock(state.mu);
            if (state.waiting.empty()) {
                // The count falls under the same lock that saw the queue empty. A later post()
                // thus sees the free place and starts a drainer; otherwise its job could wait with
                // nobody to run it.
                --state.draining;
                return;
            }
            next = std::move(state.waiting.front());
            state.waiting.pop_front();
        }
        // Run outside the lock, so a job may itself call post() and other drainers can go on.
        hook::attempt({"pool", state.what}, next);
    }
}

// Counts the job against the second's bound; false when the bound is reached. Caller holds mu.
bool within_second(PoolDrain::State& state) {
    if (state.per_second == 0) return true;
    const auto now = steady_now();
    // The second starts with the first job after the last one ran out, so counts do not slide.
    // With a bound of 5, one job at 0 s, four at 0.9 s and five at 1.0 s are all taken.
    if (now - state.second_began >= std::chrono::seconds(1)) {
        state.second_began = now;
        state.taken_this_second = 0;
    }
    if (state.taken_this_second == state.per_second) return false;
    ++state.taken_this_second;
    return true;
}

}  // namespace

PoolDrain::PoolDrain(asio::any_io_executor pool, std::size_t most, std::size_t drainers,
                     std::string what, std::size_t per_second)
    : pool_(std::move(pool)), state_(std::make_shared<State>()) {
    state_->most = most;
    state_->drainers = drainers > 0 ? drainers : 1;
    state_->per_second = per_second;
    state_->what = std::move(what);
}

bool PoolDrain::post(std::function<void()> job) {
    bool post_drainer = false;
    {
        std::lock_guard lock(state_->mu);
        // The queue's bound is tested first, so a job refused by a full queue does not use up the
        // second's count.
        if (state_->waiting.size() >= state_->most || !within_second(*state_)) {
            state_->dropped.fetch_add(1, std::memory_order_relaxed);
            return false;
        }
        state_->waiting.push_back(std::move(job));
        if (state_->draining < state_->drainers) {
            ++state_->draining;
            post_drainer = true;
        }
    }
    if (post_drainer) asio::post(pool_, [state = state_] { drain(*state); });
    return true;
}

long long PoolDrain::dropped() const { return state_->dropped.load(std::memory_order_relaxed); }

}  // namespace kiv::core
