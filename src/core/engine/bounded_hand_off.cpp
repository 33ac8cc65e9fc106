/*
 * Claims a slot in a shared counter before posting a job and gives it back when the job has run,
 * so the cap holds without a lock.
 */
#include "core/engine/bounded_hand_off.h"

#include "common/hook.h"

namespace kiv::core {

BoundedHandOff::BoundedHandOff(asio::any_io_executor target, std::size_t most)
    : target_(std::move(target)), most_(most) {}

bool BoundedHandOff::post(std::function<void()> job) {
    // Adding first makes the test and the claim one atomic step: with most_ at 2 and two jobs in
    // flight, a third caller reads 2, undoes its claim and gets false.
    if (counts_->in_flight.fetch_add(1, std::memory_order_acq_rel) >= most_) {
        counts_->in_flight.fetch_sub(1, std::memory_order_acq_rel);
        counts_->dropped.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    // The job takes its own share of the counters, so it can still give its slot back after this
    // object is gone.
    asio::post(target_, [counts = counts_, job = std::move(job)] {
        hook::attempt({"event_flow", "flow hand-off"}, job);
        counts->in_flight.fetch_sub(1, std::memory_order_acq_rel);
    });
    return true;
}

}  // namespace kiv::core
