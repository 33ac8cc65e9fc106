// The watchdog: every 5 s it checks that the DNS server and the proxy listen, restarts what
// does not and keeps the system proxy pointed at Kiv. The guard runs as a task on the engine
// loop; stop() may be called from any thread.
// Not built yet: the watchdog, brought by the act subsystem. Meanwhile the guard logs and ends at
// once.
#pragma once

#include <functional>

#include "common/asio.h"
#include "common/loop_event.h"

namespace kiv::act {

struct WatchedService {
    std::function<bool()> listening;  // empty: counts as listening
    std::function<void()> restart;
};

// Runs until `stop` is set (or the watchdog is told to stop). Engine loop only.
awaitable<void> guard(WatchedService dns, WatchedService proxy, LoopEvent& stop);

// Ends the current pass and keeps the watchdog from pointing the proxy back at Kiv. Never fails.
void stop_watch();

}  // namespace kiv::act
