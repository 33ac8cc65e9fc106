/*
 * Counts open UI windows and acts when the count falls to zero: it either arms a timer that stops
 * the engine or sends a toast. Each armed stop has a number, and opening a window clears the
 * pending number before cancelling the timer. A timer that fires late therefore finds its number
 * gone and does nothing. The stop callback, the toast and the timer's arm and cancel are called
 * outside the session lock.
 */
#include "dashboard/ui_sessions.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <string_view>
#include <thread>

#include "common/logging.h"
#include "core/voice/kiv_voice.h"
#include "dashboard/shutdown_hook.h"
#include "platform/thread_name.h"

namespace kiv::dashboard {
namespace {

auto log() { return kiv::log::get("dashboard_api"); }

// Each arm() starts a detached thread that waits for its own generation to be overtaken; a later
// arm() or cancel() raises generation_ and wakes it. The object must be owned by a shared_ptr,
// because the thread holds one to keep the lock and the condition alive.
class ThreadIdleTimer final : public IdleTimer,
                              public std::enable_shared_from_this<ThreadIdleTimer> {
public:
    void arm(double seconds, std::function<void()> fire) override {
        std::uint64_t armed = 0;
        {
            std::lock_guard guard(lock_);
            armed = ++generation_;
        }
        wake_.notify_all();
        std::thread([self = shared_from_this(), seconds, armed, fire = std::move(fire)] {
            platform::set_thread_name("kiv-ui-idle");
            {
                std::unique_lock guard(self->lock_);
                // wait_for returns false only when the time ran out with the generation unchanged.
                // The lock is released before fire(), so fire() may arm or cancel this timer.
                const bool moved_on =
                    self->wake_.wait_for(guard, std::chrono::duration<double>(seconds),
                                         [&] { return self->generation_ != armed; });
                if (moved_on) return;
            }
            fire();
        }).detach();
    }

    void cancel() override {
        {
            std::lock_guard guard(lock_);
            ++generation_;
        }
        wake_.notify_all();
    }

private:
    std::mutex lock_;
    std::condition_variable wake_;
    std::uint64_t generation_ = 0;
};

bool exit_on_ui_env() {
    const char* value = std::getenv("KIV_DEV_EXIT_ON_UI");
    return value != nullptr && std::string_view(value) == "1";
}

void notifier_toast(const flow::Toast& toast) {
    if (const auto notifier = flow::get_notifier()) notifier->show_toast(toast);
}

struct Sessions {
    std::mutex lock;
    int count = 0;
    // The pending idle stop is the one armed with this number; 0 when none is pending.
    std::uint64_t pending_stop = 0;
    std::uint64_t next_stop = 1;
    UiSessionSeams seams;
};
Sessions& sessions() {
    static Sessions instance;
    return instance;
}

UiSessionSeams current_seams() {
    std::lock_guard guard(sessions().lock);
    UiSessionSeams seams = sessions().seams;
    // The default timer is stored back, unlike the other defaults, so that a later cancel()
    // reaches the same object that was armed.
    if (!seams.timer) sessions().seams.timer = seams.timer = thread_idle_timer();
    if (!seams.toast) seams.toast = notifier_toast;
    if (!seams.exit_on_last_close) seams.exit_on_last_close = exit_on_ui_env;
    return seams;
}

void stop_when_idle(std::uint64_t armed) {
    {
        std::lock_guard guard(sessions().lock);
        // Covers a timer that had already run out when a window opened: open_ui_session has set
        // pending_stop to 0, or a later close has set a higher number, and this one is stale.
        if (sessions().pending_stop != armed) return;  // cancelled meanwhile
        sessions().pending_stop = 0;
        if (sessions().count > 0) return;
    }
    const std::function<void()> callback = shutdown_callback();
    if (!callback) return;
    log()->info("Dashboard closed. Shutting down engine");
    try {
        callback();
    } catch (const std::exception& e) {
        log()->warn("Shutdown callback failed: {}", e.what());
    }
}

}  // namespace

std::shared_ptr<IdleTimer> thread_idle_timer() { return std::make_shared<ThreadIdleTimer>(); }

void set_ui_session_seams(UiSessionSeams seams) {
    std::lock_guard guard(sessions().lock);
    sessions().seams = std::move(seams);
}

int open_ui_session() {
    const UiSessionSeams seams = current_seams();
    int count = 0;
    bool had_stop = false;
    {
        std::lock_guard guard(sessions().lock);
        had_stop = sessions().pending_stop != 0;
        sessions().pending_stop = 0;
        count = ++sessions().count;
    }
    if (had_stop) seams.timer->cancel();
    return count;
}

int close_ui_session() {
    const UiSessionSeams seams = current_seams();
    const bool exit_on_close = seams.exit_on_last_close();
    int count = 0;
    std::uint64_t armed = 0;
    {
        std::lock_guard guard(sessions().lock);
        count = sessions().count = std::max(0, sessions().count - 1);
        // A surplus close at 0 leaves 0 and arms again with a new number; the stop armed before it
        // then goes stale, so the grace period starts afresh.
        if (count == 0 && exit_on_close) armed = sessions().pending_stop = sessions().next_stop++;
    }
    if (count > 0) return count;
    if (armed != 0) {
        seams.timer->arm(SHUTDOWN_GRACE_SECONDS, [armed] { stop_when_idle(armed); });
        return count;
    }
    flow::Toast toast{.title = std::string(voice::FREE_TITLE),
                      .line = voice::still_here(),
                      .key = "ui-close",
                      .category = "info",
                      .seconds = 6.0};
    try {
        seams.toast(toast);
    } catch (const std::exception& e) {
        log()->debug("ui-close toast failed: {}", e.what());
    }
    return count;
}

}  // namespace kiv::dashboard
