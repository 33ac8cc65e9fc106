#include "core/act/kiv_health.h"

#include "common/logging.h"

namespace kiv::act {

void bind_health(ListeningProbe dns, ListeningProbe proxy) {
    kiv::log::get("kiv_health")
        ->debug("health probe not built yet: bound {} {}", bool(dns), bool(proxy));
}

void set_coverage_flags(std::function<bool()>, bool connection_scan_scheduled,
                        bool device_watch_scheduled) {
    kiv::log::get("kiv_health")
        ->debug("health probe not built yet: coverage {} {}", connection_scan_scheduled,
                device_watch_scheduled);
}

}  // namespace kiv::act
