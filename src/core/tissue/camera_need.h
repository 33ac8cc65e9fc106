// The sensor-need decision: one call in the decision words about a sensor use or a host (walk a
// known video call or nothing live, starve the sensor quietly, check when it is stacked with a
// rushed moment, could_not_see when the page that would tell did not come back), the last telling
// call for 900 s, and the best call of the PC. Any thread; the last call sits behind one lock.
// Remembering a call never records a moment signal: reads (the PC's call, the body record, the
// device routes) must not raise the score; the sensor Check records its own (sensor_response.h).
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "core/tissue/decision.h"
#include "core/tissue/device_hide.h"
#include "core/tissue/device_privacy.h"

namespace kiv::tissue {

// Host tails of web video-call services; a host equal to one or under it is a known call.
inline constexpr std::array<std::string_view, 10> KNOWN_CALL_TAILS = {
    "meet.google.com", "zoom.us",    "zoom.com",      "teams.microsoft.com", "teams.live.com",
    "discord.com",     "discord.gg", "web.skype.com", "skype.com",           "facetime.apple.com"};

// Video-call apps by their exact display name or executable, never by a part of a name: the
// name comes from a file name anyone can choose, and a name that merely holds "teams" is no call.
inline constexpr std::array<std::string_view, 11> KNOWN_CALL_APPS = {
    "zoom",  "zoom workplace", "teams",       "microsoft teams", "ms-teams", "discord",
    "skype", "webex",          "cisco webex", "gotomeeting",     "facetime"};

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

    // Its fields in the order above; `glance` null, `hides` only when set.
    Json to_json() const;
};

// What a call is asked about.
struct CameraNeedAsk {
    std::string host;
    std::optional<std::vector<SensorUseRow>> in_use;  // none: no rows
    std::string actor;
    std::string name;
    bool allow_look = true;  // may the host's public page be looked at
};

CameraNeedCall site_wants_camera(const CameraNeedAsk& ask);
CameraNeedCall site_wants_camera(std::string_view host,
                                 const std::optional<std::vector<SensorUseRow>>& in_use,
                                 bool allow_look);
// The best call of the moment over the live rows and the site covers; either argument may be
// none, and is then read. Never looks at a page.
CameraNeedCall pc_camera_need(const std::optional<DeviceStatus>& status,
                              const std::optional<std::vector<SiteHide>>& hides);
bool is_known_call_host(std::string_view host);
// `name` a display name, or an id or path whose executable is looked at.
bool is_known_call_app(std::string_view name);
// A dotted host that imitates a brand, or is not under a known-safe tail.
bool host_looks_off(std::string_view host);
// Is the moment stacked with a rush: a lookalike host, the moment engine's rush stack, a remote
// tool's name in the host, money-ish rails with an off-looking host, or a remote tool running.
bool rush_stacked(std::string_view host = {});

// Covers the site's camera, microphone and location as hard_deny_for_host does; its record.
Json soft_hide_for_need(std::string_view host);
// Adds a camera, microphone and location hide for the host, applied on the covers' thread, and
// remembers (in the state file, so a restart keeps it) that the device side put it there. Skipped
// (no_host, pref_off, known_call, eased) when it hides nothing by choice.
HideResult hard_deny_for_host(std::string_view host);
// Removes the host's hide only when the device side itself added it (else skipped, not_owned).
HideResult clear_owned_hide(std::string_view host);
// Removes whatever site hide covers the host, also one the person made (ok and skipped,
// not_hidden, when none does): the person let the site through.
HideResult ease_unhide(std::string_view host);
// Puts a "hid" highlight for the host first in the feed, with `line` (empty: the voice library's
// sensors-hidden line), and makes it the last feed line.
void note_feed_hide(std::string_view host, std::string_view line = {});

}  // namespace kiv::tissue
