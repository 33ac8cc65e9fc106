/*
 * Binds each slot of ProtectionCalls to the real browser protection or DNS shield function. The
 * lambdas capture nothing, so the set can be copied and kept freely.
 */
#include "core/trackers/protection/protection_calls.h"

#include "core/settings/settings.h"
#include "core/trackers/instance/listen_ports.h"
#include "core/trackers/protection/browser_protection.h"
#include "core/trackers/protection/system_dns_shield.h"

namespace kiv::trackers {

ProtectionCalls default_protection_calls() {
    namespace protection = browser_protection;
    ProtectionCalls calls;
    calls.configure_defaults = [] {
        // The host and both ports are fixed here, so a caller that needs other ports must
        // configure protection itself.
        protection::configure(LOOPBACK_V4, PROXY_PREFERRED_PORT, core::DEFAULT_DASHBOARD_PORT);
    };
    calls.disable = [](DisableOptions how) { return protection::disable(how); };
    calls.ensure_browsing_safe = [] { protection::ensure_browsing_safe(); };
    calls.clear_stale_if_orphaned = [] { return protection::clear_stale_if_orphaned(); };
    calls.is_hold_proxy_active = [] { return protection::is_hold_proxy_active(); };
    calls.proxy_port_open = [](int port) {
        return protection::proxy_port_open(std::nullopt, port);
    };
    calls.clear_stale_dns_shield = [](bool engine_alive) {
        return clear_stale_system_dns_shield(engine_alive);
    };
    return calls;
}

}  // namespace kiv::trackers
