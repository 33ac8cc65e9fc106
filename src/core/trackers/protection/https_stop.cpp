#include "core/trackers/protection/https_stop.h"

namespace kiv::trackers::https_stop {

// Does nothing for now.
void set_ads_on(bool) {}

}  // namespace kiv::trackers::https_stop
