/*
 * Passes jobs from posting threads to one worker through a single slot; mutex_ guards the shared
 * state and wake_ tells the worker to look again.
 */
#include "dashboard/slow_lane.h"

#include "platform/thread_name.h"

namespace kiv::dashboard {

SlowLane::SlowLane(const char* thread_name) : thread_name_(thread_name) {}

SlowLane::~SlowLane() {
    {
        std::lock_guard held(mutex_);
        ending_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable()) thread_.join();
}

void SlowLane::post(std::function<void()> job) {
    {
        std::lock_guard held(mutex_);
        if (waiting_) ++replaced_;
        waiting_ = std::move(job);
        if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    }
    wake_.notify_one();
}

std::uint64_t SlowLane::replaced() const {
    std::lock_guard held(mutex_);
    return replaced_;
}

void SlowLane::run() {
    platform::set_thread_name(thread_name_);
    std::unique_lock held(mutex_);
    for (;;) {
        wake_.wait(held, [this] { return ending_ || waiting_.has_value(); });
        if (!waiting_) return;  // ending, nothing left to run
        std::function<void()> job = std::move(*waiting_);
        // Moving the job out leaves the optional filled, so without this the loop would take the
        // emptied job again.
        waiting_.reset();
        // Unlocked while the job runs, so post() does not wait for it.
        held.unlock();
        job();
        held.lock();
    }
}

}  // namespace kiv::dashboard
