// The HTTPS stop's tracker side. Any thread.
// Not built yet: the HTTPS stop, brought by the network guard. Meanwhile the switch does nothing.
#pragma once

namespace kiv::trackers::https_stop {

void set_ads_on(bool on);

}  // namespace kiv::trackers::https_stop
