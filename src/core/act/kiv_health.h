// The self-health probe, as the engine feeds it: the two listening probes and the coverage
// flags of the sense loop. Any thread. Until the act subsystem builds it, it only logs.
#pragma once

#include <functional>

namespace kiv::act {

using ListeningProbe = std::function<bool()>;

// Binds the probes the snapshot reports from; two empty probes leave it unbound.
void bind_health(ListeningProbe dns, ListeningProbe proxy);

// `lists_healthy` may be empty.
void set_coverage_flags(std::function<bool()> lists_healthy, bool connection_scan_scheduled,
                        bool device_watch_scheduled);

}  // namespace kiv::act
