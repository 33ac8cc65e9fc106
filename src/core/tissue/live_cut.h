// The live cut: when a site on the hide list is using the camera or the microphone in a browser
// right now, that browser's consent entry for the sensor is set to "Deny" for a moment and then
// put back as it was, which ends the running capture. Only the browsers that have the hidden
// site live are cut, and an entry that said "Deny" before (a browser-wide lock, an app cover)
// says "Deny" again afterwards. The apply's thread; blocks it for the wait.
#pragma once

#include <functional>
#include <vector>

#include "core/tissue/device_hide.h"
#include "core/tissue/device_privacy.h"
#include "platform/registry.h"

namespace kiv::tissue {

inline constexpr double LIVE_CUT_SECONDS = 0.45;

struct LiveCut {
    bool cut = false;
    bool camera = false;  // a live camera use of a hidden site was found
    bool mic = false;
};

struct LiveCutSources {
    platform::Registry* registry = nullptr;
    std::function<DeviceStatus()> status;  // the full, uncached read; unset: no cut
    std::function<void()> wait;            // LIVE_CUT_SECONDS, between Deny and the put-back
};

// Which sensors of which browsers need the cut, and the cut itself; nothing is read when no row
// hides the camera or the mic. A use on a subdomain of a hidden host is not cut.
LiveCut cut_live_browser_sensors(const LiveCutSources& sources, const std::vector<SiteHide>& rows);

}  // namespace kiv::tissue
