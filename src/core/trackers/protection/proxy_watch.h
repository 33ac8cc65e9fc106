// The watch: a detached process of its own (command word "watch") that waits on the engine's
// process and, when it ends, restores browsing if Kiv's settings are still on while its proxy no
// longer answers, and turns a Full PC DNS mode left on back off. One watch at a time: its id is
// in kiv_proxy_watch.pid. It ends once no engine runs and nothing of Kiv's is left on (after a
// Quit, or after it restored from a crash); the next engine starts a fresh one.
// run_watch runs on the main thread of the watch process; start_watch from any engine thread.
#pragma once

#include <chrono>
#include <functional>

#include "core/trackers/protection/protection_calls.h"

namespace kiv::trackers {

struct WatchOptions {
    ProtectionCalls calls = default_protection_calls();
    std::chrono::milliseconds engine_wait{400};  // one blocking wait on the engine's process
    std::chrono::milliseconds round_pause{200};  // between rounds while no engine runs
    // Waits between rounds; empty: sleeps. Tests run the rounds back to back with it.
    std::function<void(std::chrono::milliseconds)> pause;
    // Called with the engine's id before each wait on it, so a test can follow the watch.
    std::function<void(int pid)> waiting_on;
};

// The watch loop. Returns 0 at once when another live watch is recorded, else when the engine
// has stopped for good.
int run_watch(const WatchOptions& options = {});

// From the engine: starts the watch process unless the one this process started still runs.
// A watch left by an earlier engine is ended first, but only when its recorded id, start time
// and executable still match. False (and a warning) when the watch could not be started.
bool start_watch();

}  // namespace kiv::trackers
