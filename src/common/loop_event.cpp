/*
 * Builds an event from timers: each wait sleeps on its own timer, and setting the event cancels
 * those still pending.
 */
#include "common/loop_event.h"

#include <algorithm>
#include <chrono>

namespace kiv {

void LoopEvent::set() {
    set_ = true;
    for (auto& timer : waiting_) timer->cancel();
    waiting_.clear();
}

// The answer comes from the flag, not from how the timer ended, so an event set just as time runs
// out still gives true.
awaitable<bool> LoopEvent::wait_for(double seconds) {
    if (set_) co_return true;
    auto timer = std::make_shared<asio::steady_timer>(loop_);
    if (seconds < 0) seconds = 0;
    // Clamp far waits: a duration past the clock's range would wrap into the past.
    const double capped = std::min(seconds, 1.0e9);
    timer->expires_after(std::chrono::duration_cast<asio::steady_timer::duration>(
        std::chrono::duration<double>(capped)));
    waiting_.push_back(timer);
    boost::system::error_code ignored;
    // Cancelling completes the wait with an error; redirect_error stores it, where it would
    // otherwise be thrown.
    co_await timer->async_wait(asio::redirect_error(asio::use_awaitable, ignored));
    std::erase(waiting_, timer);
    co_return set_;
}

awaitable<void> LoopEvent::wait() {
    while (!set_) co_await wait_for(1.0e9);
}

awaitable<bool> RealWaits::wait(LoopEvent& event, double seconds, std::string_view) {
    co_return co_await event.wait_for(seconds);
}

}  // namespace kiv
