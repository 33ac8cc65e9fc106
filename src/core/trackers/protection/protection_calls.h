// What the fail-open guards ask of browser protection and of the Full PC DNS mode, as one set of
// calls, so the watch, the sentinel and the command words can be driven by recording fakes.
// The defaults are the real operations. Any thread; each call may block on a file or a probe.
#pragma once

#include <functional>

#include "core/trackers/protection/browser_protection.h"

namespace kiv::trackers {

using browser_protection::DisableOptions;

struct ProtectionCalls {
    std::function<void()> configure_defaults;
    // True when the restore went through.
    std::function<bool(DisableOptions)> disable;
    // Restores only what is still Kiv's; at exit and at start.
    std::function<void()> ensure_browsing_safe;
    // Restores Kiv's settings left on while Kiv's proxy no longer answers; true when it did.
    std::function<bool()> clear_stale_if_orphaned;
    // Kiv's settings are on.
    std::function<bool()> is_hold_proxy_active;
    // A TCP connection to Kiv's proxy on loopback at `port` opens at once.
    std::function<bool(int port)> proxy_port_open;
    // Turns a Full PC DNS mode off when no live engine keeps it; true when it did.
    std::function<bool(bool engine_alive)> clear_stale_dns_shield;
};

ProtectionCalls default_protection_calls();

}  // namespace kiv::trackers
