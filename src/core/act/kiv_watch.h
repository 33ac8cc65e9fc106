// The watchdog: every tick (5 s) it checks that the DNS server and the proxy listen. While both
// do it keeps the system proxy pointed at Kiv; when one does not it first makes browsing direct
// again, then restarts what is down, backing off from 2 s, doubling up to 60 s, while restarts
// fail. The guard runs as a task on the engine loop, which owns the listeners; the proxy-setting
// calls run on a worker thread (they write settings and fetch the PAC from the proxy, which
// answers on that loop). stop_watch() may be called from any thread.
#pragma once

#include <functional>

#include <boost/asio/thread_pool.hpp>

#include "common/asio.h"
#include "common/loop_event.h"

namespace kiv::act {

inline constexpr double WATCH_TICK_SECONDS = 5.0;
inline constexpr double WATCH_MIN_TICK_SECONDS = 0.05;
inline constexpr double WATCH_MIN_BACKOFF_SECONDS = 2.0;
inline constexpr double WATCH_MAX_BACKOFF_SECONDS = 60.0;
inline constexpr double WATCH_RETRY_SECONDS = 2.0;

// One listener, called on the engine loop. An empty `listening` counts as listening; one that
// fails counts as down (the health probe's rule, kiv_health.h).
struct WatchedService {
    std::function<bool()> listening;
    std::function<void()> stop;     // closes its sockets before a restart; may be empty
    std::function<bool()> restart;  // binds them again on the same port; false when it could not
};

// What the watchdog does to the system proxy settings; each call runs on a worker thread.
struct BrowsingCalls {
    // Direct browsing again when the settings point at Kiv. Empty: ensure_browsing_safe.
    std::function<void()> make_safe;
    // Points the settings back at Kiv when they lost it. Empty: keep_water.
    std::function<void()> keep_pointed;
};

struct WatchSettings {
    double interval = WATCH_TICK_SECONDS;
    double retry_wait = WATCH_RETRY_SECONDS;
    Waits* waits = nullptr;             // none: the loop's real timers
    asio::thread_pool* pool = nullptr;  // none: a thread of the watchdog's own
    BrowsingCalls browsing;
};

// Runs until `stop` is set, starting a fresh pass whenever one ends while `stop` is not set.
// Engine loop only; `stop` and the settings' waits and pool must outlive it.
awaitable<void> guard(WatchedService dns, WatchedService proxy, LoopEvent& stop,
                      WatchSettings settings = {});

// Ends the current pass before its next proxy-setting call. Any thread; never fails.
void stop_watch();

}  // namespace kiv::act
