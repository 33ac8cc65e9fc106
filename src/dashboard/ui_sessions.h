// The count of open UI windows. Each page says when it opens and closes; when the last one
// closes, a developer run (KIV_DEV_EXIT_ON_UI=1) stops the engine after a grace period unless a
// window opens again, and any other run sends one "Kiv is still on" toast. Any thread: the
// count and the pending stop sit behind one lock; the stop callback and the toast are called
// outside it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "core/flow/notifier.h"

namespace kiv::dashboard {

inline constexpr double SHUTDOWN_GRACE_SECONDS = 1.5;

// Runs `fire` once after `seconds`, unless cancelled or armed again first.
class IdleTimer {
public:
    virtual ~IdleTimer() = default;
    virtual void arm(double seconds, std::function<void()> fire) = 0;
    virtual void cancel() = 0;
};
// Waits on a thread of its own.
std::shared_ptr<IdleTimer> thread_idle_timer();

struct UiSessionSeams {
    std::shared_ptr<IdleTimer> timer;               // default: thread_idle_timer()
    std::function<void(const flow::Toast&)> toast;  // default: the shared notifier
    std::function<bool()> exit_on_last_close;       // default: KIV_DEV_EXIT_ON_UI is "1"
};
// Replaces the seams; an empty member keeps its default. For tests, before any window opens.
void set_ui_session_seams(UiSessionSeams seams);

// A window opened: cancels a pending idle stop; the count after it.
int open_ui_session();
// A window closed: the count after it, never below 0.
int close_ui_session();

}  // namespace kiv::dashboard
