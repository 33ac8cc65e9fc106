/*
 * Finds out where the proxy listens and has the PAC rebuilt for it as enabled. The bind state is
 * asked first, and the unit from current_pac fills in only what is lacking, host and port
 * separately.
 */
#include "core/trackers/pac/allow_through.h"

#include <string>

#include "common/json.h"
#include "common/logging.h"
#include "core/trackers/instance/listen_ports.h"
#include "core/trackers/pac/pac.h"

namespace kiv::trackers {

void rebuild_served_pac() {
    try {
        const Json state = trackers::load_bind_state();
        int proxy_port = static_cast<int>(integer_member(state, "proxy_port"));
        std::string proxy_host;
        const Json* addrs = find_member(state, "proxy_addrs");
        if (addrs != nullptr && addrs->is_array() && !addrs->empty() && (*addrs)[0].is_string())
            proxy_host = (*addrs)[0].get<std::string>();
        // Before the bind state is written, the script already built knows the proxy.
        const auto unit = trackers::current_pac();
        if (proxy_port <= 0 && unit->enabled) proxy_port = unit->proxy_port;
        if (proxy_host.empty() && unit->enabled) proxy_host = unit->proxy_host;
        if (proxy_port <= 0) return;
        trackers::rebuild_pac(proxy_host, proxy_port, true);
    } catch (const std::exception& e) {
        kiv::log::get("kiv")->debug("PAC rebuild failed: {}", e.what());
    }
}

}  // namespace kiv::trackers
