#include "core/trackers/protection/ad_opt_outs.h"

#include "common/logging.h"

namespace kiv::trackers {

void apply_ad_opt_outs() {
    kiv::log::get("ad_opt_outs")->debug("advertising opt-outs not built yet: nothing applied");
}

}  // namespace kiv::trackers
