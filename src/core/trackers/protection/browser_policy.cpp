#include "core/trackers/protection/browser_policy.h"

#include "common/logging.h"

namespace kiv::trackers {

void clear_policy_hive() {
    kiv::log::get("browser_policy")->debug("browser policies not built yet: nothing to clear");
}

}  // namespace kiv::trackers
