// Waits for the engine that let time pass on the fake clock instead of sleeping.
#pragma once

#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/asio.h"
#include "common/loop_event.h"

namespace kiv::test {

// Waits that let time pass on the fake clock. A "gap" (the sense loop's, the start-up pauses)
// moves the clock by its length and returns at once; a wait for work to finish (the store's
// close) waits for it for real, up to a generous bound, unless the test lets it run out.
class FakeWaits : public Waits {
public:
    struct Wait {
        std::string what;
        double seconds;
    };
    // Called on the loop for every wait, before it returns.
    std::function<void(const std::string& what, double seconds)> on_wait;
    // Waits that run out at once, as if their time had passed.
    std::set<std::string> run_out;
    // Gaps that instead wait for their event (the stop), for tests that stop from outside.
    std::set<std::string> hold;

    std::vector<Wait> waits() const {
        std::lock_guard lock(mutex_);
        return waits_;
    }
    int count(const std::string& what) const {
        int n = 0;
        for (const Wait& w : waits()) n += w.what == what ? 1 : 0;
        return n;
    }

    awaitable<bool> wait(LoopEvent& event, double seconds, std::string_view what) override {
        const std::string name(what);
        {
            std::lock_guard lock(mutex_);
            waits_.push_back({name, seconds});
        }
        if (on_wait) on_wait(name, seconds);
        if (event.is_set()) co_return true;
        const bool gap = name == "sense gap" || name == "dashboard start" || name == "cover delay";
        if (hold.contains(name)) co_return co_await event.wait_for(60.0);
        if (gap || run_out.contains(name)) {
            advance(seconds);
            // Let posted work (a stop) run before the caller goes on.
            auto executor = co_await asio::this_coro::executor;
            co_await asio::post(executor, asio::use_awaitable);
            co_return event.is_set();
        }
        co_return co_await event.wait_for(60.0);
    }

    // How the fake clock is moved; tests that install a FakeClock set it.
    std::function<void(double)> advance = [](double) {};

private:
    mutable std::mutex mutex_;
    std::vector<Wait> waits_;
};

}  // namespace kiv::test
