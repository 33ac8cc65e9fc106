// The HTTPS stop's tracker side. Any thread.
#pragma once

namespace kiv::trackers::https_stop {

void set_ads_on(bool on);

}  // namespace kiv::trackers::https_stop
