#include "core/trackers/protection/system_dns_shield.h"

#include "common/logging.h"

namespace kiv::trackers {

void disable_system_dns_shield() {
    kiv::log::get("system_dns_shield")
        ->debug("Full PC DNS mode not built yet: nothing to turn off");
}

}  // namespace kiv::trackers
