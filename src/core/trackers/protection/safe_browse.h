// The sentinel (command word "safe-browse"): a process of its own that probes Kiv's DNS server
// and proxy, at the ports the bind state names in that round, and restores browsing when Kiv's
// settings are on while neither answered in two probes in a row. It covers an engine whose
// process lives on while its listeners are gone. One sentinel at a time (a named lock); it ends
// once no engine runs and Kiv's settings are off. run_sentinel runs on the main thread of its
// process; spawn_safe_browse from any thread.
#pragma once

#include <chrono>
#include <functional>

#include "core/trackers/protection/protection_calls.h"

namespace kiv::trackers {

inline constexpr int SILENT_PROBES_TO_RESTORE = 2;

struct SentinelOptions {
    ProtectionCalls calls = default_protection_calls();
    std::chrono::milliseconds period{30000};
    // Waits one period; empty: sleeps. Tests run the rounds under their own control with it.
    std::function<void(std::chrono::milliseconds)> pause;
};

// The sentinel loop. 0 at once when another sentinel holds the lock; 0 when the engine has
// stopped for good; 1 when the lock could not be made at all.
int run_sentinel(const SentinelOptions& options);

// Starts a sentinel process; one already running makes the new one end at once. False when it
// could not be started.
bool spawn_safe_browse();

}  // namespace kiv::trackers
