// The sensor decision for a site or for the PC, and the hides that act on it, as the body
// record asks for them. Any thread.
// Not built yet: the sensor-need decision and its hides, brought by the tissue subsystem.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "core/tissue/decision.h"
#include "core/tissue/device_hide.h"
#include "core/tissue/device_privacy.h"

namespace kiv::tissue {

// One call about one sensor use or one host. The member defaults are the empty call: a walk
// with no fact and no words, for the caller's own calm wording. The page look the call rests on
// joins as `glance` when the camera-marker look is built.
struct CameraNeedCall {
    std::string host;  // may be empty: an app with no site
    Decision decision = Decision::walk;
    bool starve = false;
    bool check = false;
    bool walk = true;
    bool could_not_see = false;
    bool needed = false;      // starve or check: an intervention is called for
    bool known_call = false;  // a known video-call host or app is involved
    bool stacked = false;     // stacked with a rush, and needed
    bool backed = true;
    std::string fact;    // the fact word behind the call
    std::string reason;  // the same word as `fact`
    std::string label;   // camera, microphone, screen or location
    std::string kicker;
    std::string line;
    std::string fact_line;
    std::optional<int> hides;  // the PC's call only: the number of site covers
};

// `in_use` none: the call reads the status itself. Until the decision is built, the empty call.
CameraNeedCall site_wants_camera(std::string_view host,
                                 const std::optional<std::vector<SensorUseRow>>& in_use,
                                 bool allow_look);
// The call for the PC as a whole; either argument may be none. Until built, the empty call.
CameraNeedCall pc_camera_need(const std::optional<DeviceStatus>& status,
                              const std::optional<std::vector<SiteHide>>& hides);
bool is_known_call_host(std::string_view host);
// Hides the site's camera, microphone and location; a record with `ok`.
Json soft_hide_for_need(std::string_view host);
// Adds a camera, microphone and location hide for the host, applied at once, and remembers that
// the device side put it there. Skipped (no_host, pref_off, known_call, eased) when it hides
// nothing by choice.
// Not built yet: the site hides; meanwhile nothing is hidden and it fails.
HideResult hard_deny_for_host(std::string_view host);
// Removes the host's hide only when the device side itself added it (else skipped, not_owned).
// Not built yet: the site hides; meanwhile nothing is removed and it fails.
HideResult clear_owned_hide(std::string_view host);
// Puts a "hid" highlight for the host first in the feed, with `line` (empty: the voice library's
// sensors-hidden line).
void note_feed_hide(std::string_view host, std::string_view line = {});

}  // namespace kiv::tissue
