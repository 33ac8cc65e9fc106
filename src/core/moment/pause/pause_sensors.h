// The sensor cover of a money pause: while a pause on a money, remote-access or unwanted moment
// is open, the site's camera, microphone and location are hidden through the device side, and
// the person is told so in a toast and a feed line. Covering a covered host again does nothing;
// clearing lifts the cover, and only when a pause put it there. The pending store decides when
// to clear: only once no open pause on the host is left (pending_pauses.h).
//
// Any thread: opening calls the cover, answering and expiry the clearing. One mutex, private to
// this module, serialises covers and clearings with their device-side calls, so the set of
// covered hosts never parts from the hides it stands for; the toast and the feed line are sent
// after it is released. The set lives in memory only: a cover that outlives a restart stays
// until the person or the device side removes it.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/flow/notifier.h"
#include "core/tissue/camera_need.h"
#include "core/tissue/device_hide.h"

namespace kiv::moment {

// What the device side and the notifier do for the cover; the defaults are the program's.
struct PauseSensorSources {
    std::function<bool(std::string_view host)> is_known_call_host;
    std::function<std::vector<tissue::SiteHide>()> list_hides;
    std::function<tissue::HideResult(std::string_view host)> hard_deny_for_host;
    std::function<tissue::HideResult(std::string_view host)> clear_owned_hide;
    std::function<tissue::HideResult(std::string_view host)> remove_hide;
    std::function<bool(const flow::Toast&)> show_toast;
    std::function<void(std::string_view host, std::string_view line)> note_feed_hide;
};

const PauseSensorSources& default_pause_sensor_sources();

// Where a cover stopped, or what it did.
enum class SensorCover {
    pref_off,        // the person turned hiding on a Check off
    whisper_band,    // a whisper never covers
    not_needed,      // not unwanted, not rushed, and not money or remote at hold or full
    no_host,         // no dotted host
    call_host,       // a known video-call host
    already_hidden,  // a hide that was there before the pause; it is left alone
    skipped,         // the device side chose not to hide
    joined,          // an open pause covers the host already; nothing more is hidden or said
    failed,          // the device side failed; the host is counted so that clearing retries
    covered,
};

// What clearing did.
enum class SensorUncover {
    not_covered,  // no open pause covered the host; only a hide the device side owns is cleared
    lifted,
};

// The person's choice `hide_sensors_on_check`; unset, null or unreadable counts as on.
bool hide_sensors_pref();

// The band (hold when empty) is hold or full and the rails hold a money rail or a remote rail.
bool money_or_remote_check(std::string_view band, const std::vector<std::string>& rails);

// Covers the host of a pause that opens with this band and these rails, when it qualifies.
SensorCover maybe_hide_sensors_for_check(
    std::string_view domain, std::string_view band = {}, const std::vector<std::string>& rails = {},
    const PauseSensorSources& sources = default_pause_sensor_sources());

// Lifts the host's cover.
SensorUncover clear_sensors_for_check(
    std::string_view domain, const PauseSensorSources& sources = default_pause_sensor_sources());

}  // namespace kiv::moment
