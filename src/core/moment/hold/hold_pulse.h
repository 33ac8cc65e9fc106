// The hold pulse: the one state word the tray takes its colour and title from, with the lines,
// the action and the recent-work account the person's surfaces show beside it. Built afresh on
// every feed; the only write is the quiet-day streak's touch. Any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "core/moment/hold/feed_rows.h"
#include "core/moment/hold/quiet_rows.h"
#include "core/moment/hold/scoreboard.h"
#include "core/moment/hold/work_result.h"
#include "core/persist/event_store.h"
#include "core/sense/links/link_look.h"
#include "core/tissue/device_privacy.h"
#include "core/trackers/feed/live_feed.h"

namespace kiv::moment {

// The pulse's state words.
inline constexpr std::string_view PULSE_CHECK_OPEN = "check_open";  // a money pause waits
inline constexpr std::string_view PULSE_HEADS_UP = "heads_up";      // an alert waits, or lists ail
inline constexpr std::string_view PULSE_SOFTENED = "softened";      // pages may load
inline constexpr std::string_view PULSE_LIVE_HARDWARE = "live_hardware";  // a sensor is in use
inline constexpr std::string_view PULSE_CLEAR = "clear";
inline constexpr std::string_view PULSE_BLIND = "blind";  // Kiv is not watching
inline constexpr std::string_view PULSE_LOOK = "look";    // a pasted link is being looked at

struct PulseAction {
    std::string id;
    std::string label;
    std::string tab;

    Json to_json() const { return Json{{"id", id}, {"label", label}, {"tab", tab}}; }
};

struct PulseSession {
    int window_minutes = PULSE_WINDOW_MINUTES;
    std::int64_t hardware_in_use = 0;
    std::vector<std::string> hardware_labels;  // sorted, distinct
    std::int64_t blocks = 0;
    std::int64_t trackers_stopped = 0;  // quiet rows
    std::int64_t quiet_clears = 0;      // the junk count, else the block count
    std::int64_t malware_or_miner = 0;
    std::int64_t money_signals = 0;
    std::string summary;

    Json to_json() const;
};

struct TrailLive {
    std::int64_t ads_stopped = 0;  // quiet rows
    std::int64_t quiet_clears = 0;
    std::int64_t vault_held = 0;
    std::int64_t camera_on = 0;  // sensor uses
    std::vector<std::string> camera_labels;
    std::int64_t malware_or_miner = 0;
    std::int64_t money_signals = 0;
    std::string mode;

    Json to_json() const;
};

struct HoldPulse {
    std::string state;
    std::string title;
    std::string status_line;
    std::string kiv_mood;
    std::optional<PulseAction> primary_cta;
    std::string why_daily;  // served as the one row {who "anyone", line}
    std::string next_setup;
    PulseSession session;
    Scoreboard score;
    bool family_ready = false;
    bool starts_with_windows = true;
    bool first_run_done = false;
    bool fire_drill_done = false;
    std::string last_feed_line;
    std::string quiet_mode;
    bool watching = true;
    std::int64_t checked_at = 0;
    std::string tray_title;  // served as tray_title and icon_title
    bool softened = false;
    std::int64_t softened_remaining = 0;
    TrailLive trail_live;
    WorkResult work_result;
    std::vector<QuietRow> quiet_today;
    sense::LinkLookPulse link_look;

    Json to_json() const;
};

// What the pulse is built from. The feed reads each of these; a source that failed is empty.
struct PulseInputs {
    std::vector<tissue::SensorUseRow> sensor_uses;
    std::vector<HoldFeedItem> pending;        // the pending feed rows, money and site
    std::vector<persist::EventRow> recent;    // stored events; only the last 15 minutes count
    Json state = Json::object();              // the state document
    std::string mode = "soft";                // the quiet mode
    std::vector<trackers::LiveCutItem> live;  // the live block feed's newest rows
    std::vector<persist::TrackerHost> tracker_hosts;  // the day's tracker hosts
    bool watching = true;                             // the self-health flag
    bool lists_healthy = true;
    bool softened = false;
    std::int64_t softened_remaining = 0;
    sense::LinkLookPulse look;
    bool family_ready = false;  // a family contact has a name or a phone
    std::int64_t freedom_cleaned = 0;
    double now = 0;
};

// The events of the 15 minutes before `now`, counted by kind.
WindowCounts count_window(std::span<const persist::EventRow> events, double now);

// The pulse; touches the quiet-day streak, telling it whether the day had a hold.
HoldPulse build_pulse(const PulseInputs& in);

// The tray title of a mood: the voice library's, with the progression's level when it has one.
std::string pulse_tray_title(std::string_view mood, bool watching);

}  // namespace kiv::moment
