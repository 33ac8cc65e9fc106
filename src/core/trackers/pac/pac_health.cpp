/*
 * Decides whether the proxy behind the PAC script is up by joining a TCP probe with the shared
 * health snapshot. The address comes from the caller or, without a usable port, from the bind
 * state. fail_open_needed turns the outcome into a yes or no for browsing.
 */
#include "core/trackers/pac/pac_health.h"

#include "common/clock.h"
#include "core/trackers/instance/listen_ports.h"
#include "core/trackers/protection/kiv_health.h"

namespace kiv::trackers {

Json PacCanary::to_json() const {
    return Json{{"ok", ok},
                {"proxy_host", proxy_host},
                {"proxy_port", proxy_port},
                {"listening", listening},
                {"dns_listening", dns_listening},
                {"watching", watching},
                {"checked_at", checked_at},
                {"line", line}};
}

PacCanary canary(std::string_view proxy_host, int proxy_port) {
    PacCanary out;
    out.proxy_host = std::string(proxy_host);
    out.proxy_port = proxy_port;
    if (out.proxy_port <= 0) {
        const Json state = load_bind_state();
        out.proxy_port = static_cast<int>(integer_member(state, "proxy_port"));
        const Json* addrs = find_member(state, "proxy_addrs");
        if (addrs && addrs->is_array() && !addrs->empty() && (*addrs)[0].is_string())
            out.proxy_host = (*addrs)[0].get<std::string>();
    }
    // A port still at 0 or below after the bind state was read is not probed and counts as not
    // listening.
    out.listening = out.proxy_port > 0 && trackers::tcp_listening(out.proxy_host, out.proxy_port);
    const trackers::HealthSnapshot health = trackers::snapshot();
    // Either sign is enough: when the probe fails but the snapshot says the proxy listens, ok is
    // true while listening stays false.
    out.ok = out.listening || health.proxy_listening;
    out.dns_listening = health.dns_listening;
    out.watching = health.watching;
    out.checked_at = now();
    out.line = std::string(out.ok ? CANARY_OK_LINE : CANARY_DOWN_LINE);
    return out;
}

PacCanary after_enable(std::string_view proxy_host, int proxy_port) {
    return canary(proxy_host, proxy_port);
}

bool fail_open_needed(const std::optional<PacCanary>& record) {
    return !(record ? *record : canary()).ok;
}

}  // namespace kiv::trackers
