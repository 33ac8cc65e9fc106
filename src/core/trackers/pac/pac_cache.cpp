/*
 * Hands the proxy address and the on/off switch to the shared PAC unit, and gives the default
 * address while that unit's port is 1 or less.
 */
#include "core/trackers/pac/pac_cache.h"

#include "core/trackers/pac/pac.h"

namespace kiv::trackers::pac_cache {

ProxyAddress current_proxy() {
    const auto unit = current_pac();
    if (unit->proxy_port <= 1) return {};
    return {unit->proxy_host, unit->proxy_port};
}

void rebuild(bool enabled, const ProxyAddress& proxy) {
    rebuild_pac(proxy.host, proxy.port, enabled);
}

}  // namespace kiv::trackers::pac_cache
