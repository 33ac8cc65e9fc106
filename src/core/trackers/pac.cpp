/*
 * A rebuild request ends as one debug line with its arguments; no state is kept.
 */
#include "core/trackers/pac.h"

#include "common/logging.h"

namespace kiv::trackers {

void rebuild_pac(std::string_view proxy_host, int proxy_port, bool enabled) {
    kiv::log::get("pac")->debug("PAC file not built yet: {}:{} enabled {}", proxy_host, proxy_port,
                                enabled);
}

}  // namespace kiv::trackers
