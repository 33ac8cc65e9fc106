// An event of an Asio loop (set once, waited on by coroutines) and the way the engine and its
// parts let time pass. Loop thread only: set, is_set and the waits must run on the loop that
// made the event. Whoever owns the event must keep it alive until its waits have returned.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "common/asio.h"

namespace kiv {

class LoopEvent {
public:
    explicit LoopEvent(asio::any_io_executor loop) : loop_(std::move(loop)) {}
    LoopEvent(const LoopEvent&) = delete;
    LoopEvent& operator=(const LoopEvent&) = delete;

    bool is_set() const { return set_; }
    // Sets the event and wakes every wait at once; later waits return at once.
    void set();
    // Waits until the event is set or `seconds` pass on the real clock; true when set.
    awaitable<bool> wait_for(double seconds);
    // Waits until the event is set.
    awaitable<void> wait();

private:
    asio::any_io_executor loop_;
    bool set_ = false;
    std::vector<std::shared_ptr<asio::steady_timer>> waiting_;
};

// How the engine lets time pass on its loop: the sense-loop gaps, the start-up pauses and the
// bounded waits of the stop order. The real one uses the loop's timers; a test gives one that
// moves the fake clock instead of sleeping. Called on the loop only.
class Waits {
public:
    virtual ~Waits() = default;
    // Waits until `event` is set or `seconds` pass; true when it was set. `what` names the
    // wait ("sense gap", "store close", ...) for tests and logs.
    virtual awaitable<bool> wait(LoopEvent& event, double seconds, std::string_view what) = 0;
};

class RealWaits final : public Waits {
public:
    awaitable<bool> wait(LoopEvent& event, double seconds, std::string_view what) override;
};

}  // namespace kiv
