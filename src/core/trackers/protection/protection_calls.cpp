#include "core/trackers/protection/protection_calls.h"

#include "core/settings/settings.h"
#include "core/trackers/instance/listen_ports.h"
#include "core/trackers/protection/browser_protection.h"
#include "core/trackers/protection/sentinel_probe.h"
#include "core/trackers/protection/system_dns_shield.h"

namespace kiv::trackers {

// These follow browser protection's operations and move with them.
ProtectionCalls default_protection_calls() {
    ProtectionCalls calls;
    calls.configure_defaults = [] {
        configure_protection(LOOPBACK_V4, PROXY_PREFERRED_PORT, core::DEFAULT_DASHBOARD_PORT);
    };
    calls.disable = [](DisableHow) {
        disable_protection();
        return true;
    };
    calls.ensure_browsing_safe = [] {
        if (kiv_proxy_set()) disable_protection();
    };
    calls.clear_stale_if_orphaned = [] {
        if (!kiv_proxy_set() || tcp_accepts(guard_ports().proxy)) return false;
        disable_protection();
        return true;
    };
    calls.is_hold_proxy_active = [] { return kiv_proxy_set(); };
    calls.proxy_port_open = [](int port) { return tcp_accepts(port); };
    calls.clear_stale_dns_shield = [](bool engine_alive) {
        return clear_stale_system_dns_shield(engine_alive);
    };
    return calls;
}

}  // namespace kiv::trackers
