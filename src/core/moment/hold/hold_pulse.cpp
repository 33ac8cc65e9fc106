/*
 * Works out the pulse: one state with its title, line and action, plus the counts and texts shown
 * around it. build_pulse counts the recent events, lets choose_face pick a face from the pauses,
 * alerts and other inputs, and then lets a blind watch or an active link look override that face.
 * Only after these overrides is the face copied into the pulse, and the tray title comes last
 * because it reads the finished state. The inputs are gathered by the caller, but a build also
 * touches the quiet streak and reads the scoreboard and the tray suffix.
 */
#include "core/moment/hold/hold_pulse.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "common/text.h"
#include "core/moment/hold/feed_outside.h"
#include "core/moment/hold/held_count.h"
#include "core/moment/hold/quiet_streak.h"
#include "core/moment/score/state_fields.h"
#include "core/persist/state_keys.h"
#include "core/voice/kiv_voice.h"
#include "core/voice/kiv_voice_tray.h"

namespace kiv::moment {
namespace {

namespace state = persist::state;

constexpr std::string_view PRACTICE_ASK = "Try a fake link when you want to see Kiv Check.";
constexpr std::string_view BLIND_TITLE = "Kiv isn't watching";
constexpr std::string_view BLIND_LINE =
    "Kiv isn't watching right now. Your browsing still works. Kiv can't step in until it's back "
    "on.";

// The events a stored row stands for: its repeat count when it carries one.
std::int64_t events_of(const persist::EventRow& event) {
    // A row without a count stands for one event, and a count of 0 or below is raised to 1, so
    // each row counts for something.
    const std::int64_t count = integer_member(event.details, persist::COUNT_KEY, 1);
    return std::max<std::int64_t>(count, 1);
}

// The fallback answers for a missing key and for a value that is no boolean, so a stored 1 or
// "true" is not taken as true.
bool state_flag(const Json& document, const persist::StateKeyName& key, bool fallback) {
    const Json* value = persist::member(document, key);
    return value != nullptr && value->is_boolean() ? value->get<bool>() : fallback;
}

std::string joined(const std::vector<std::string>& parts) {
    std::string out;
    for (const std::string& part : parts) {
        if (!out.empty()) out += ", ";
        out += part;
    }
    return out;
}

std::vector<std::string> sorted_distinct(std::vector<std::string> words) {
    // std::unique drops only neighbours that are equal, so the words must be sorted first.
    std::sort(words.begin(), words.end());
    words.erase(std::unique(words.begin(), words.end()), words.end());
    return words;
}

std::string capitalised_words(std::string text) {
    bool word_start = true;
    for (char& c : text) {
        // The character functions are undefined for negative char values, which bytes of UTF-8
        // text can be; hence the unsigned cast. "camera, microphone" becomes "Camera, Microphone".
        const auto byte = static_cast<unsigned char>(c);
        if (word_start && std::islower(byte)) c = static_cast<char>(std::toupper(byte));
        word_start = std::isspace(byte) != 0;
    }
    return text;
}

// What the pulse shows before the overrides. The state is only a view, and build_pulse copies it
// into a string of its own.
struct Face {
    std::string_view state;
    std::string title;
    std::string line;
    std::optional<PulseAction> action;
};

// The state table: the first test that holds wins.
Face choose_face(const PulseInputs& in, const WindowCounts& counts, bool money_pending,
                 const std::vector<std::string>& labels) {
    // Soft mode takes the button from the site and hardware faces only; a money pause and a
    // softened page keep theirs.
    const bool soft = in.mode == "soft";
    // Tested first, so a waiting pause hides every other condition; build_pulse's overrides leave
    // this face alone too.
    if (money_pending)
        return {PULSE_CHECK_OPEN, std::string(voice::HOLD_TITLE), std::string(voice::HOLD_LINE),
                PulseAction{"review_pause", "I'm right here", "hold"}};
    // The first site alert in the order the alerts were listed, which need not be the newest.
    const auto site =
        std::find_if(in.pending.begin(), in.pending.end(),
                     [](const HoldFeedItem& row) { return row.hold_class == "site"; });
    if (site != in.pending.end()) {
        std::optional<PulseAction> action;
        if (!soft) action = PulseAction{"review_site", "Quick look", "hold"};
        return {PULSE_HEADS_UP, "I'm glancing",
                site->headline.empty() ? std::string(voice::LOOK_LINE) : site->headline, action};
    }
    // Stands before the sensors, so while trackers are let through the way to stop them again
    // stays on show even with a camera in use.
    if (in.softened)
        return {PULSE_SOFTENED, "This page can load",
                "Kiv still watches fake links. Kiv will stop trackers again on its own.",
                PulseAction{"restore_protection", "I'm good. Stop trackers again", "hold"}};
    if (!in.sensor_uses.empty()) {
        // The title names the kinds of hardware and the line names the apps. Labels "camera" and
        // "microphone" give "Camera, Microphone is on"; an app that uses both is named once.
        std::vector<std::string> apps;
        for (const tissue::SensorUseRow& use : in.sensor_uses) apps.push_back(use.name);
        std::optional<PulseAction> action;
        if (!soft) action = PulseAction{"open_hardware", "See what’s using it", "hardware"};
        return {PULSE_LIVE_HARDWARE, capitalised_words(joined(labels)) + " is on",
                "I'm glancing at " + joined(sorted_distinct(std::move(apps))) + ". You're good.",
                action};
    }
    if (counts.attacks != 0)
        return {PULSE_CLEAR, std::string(voice::FREE_TITLE),
                "Something got close. Kiv blocked it. You're okay.", std::nullopt};
    // Reached only when nothing is pending, softened, in use or recently attacked, so a list
    // problem yields to all of those.
    if (!in.lists_healthy)
        return {PULSE_HEADS_UP, "Still watching",
                "Kiv's lists need a moment. Kiv Check still watches rushes on this PC.",
                std::nullopt};
    // The fake link is offered until the first run is marked done; after that the clear face has
    // no button.
    std::optional<PulseAction> action;
    if (!state_flag(in.state, state::HOLD_FIRST_RUN_DONE, false))
        action = PulseAction{"try_fake_link", "Try a fake link", "hold"};
    return {PULSE_CLEAR, std::string(voice::FREE_TITLE), std::string(voice::FREE_LINE), action};
}

// Reads the pulse's state, link look, mood and watching flag, so it must run after those are set.
// An open check names the first money row's domain, or uses the plain title when that domain is
// empty.
std::string tray_title_of(const HoldPulse& pulse, const std::vector<HoldFeedItem>& pending) {
    if (pulse.state == PULSE_CHECK_OPEN) {
        const auto money =
            std::find_if(pending.begin(), pending.end(),
                         [](const HoldFeedItem& row) { return row.hold_class == "money"; });
        if (money != pending.end() && !money->domain.empty()) return "Hang on · " + money->domain;
        return "Kiv. Hang on";
    }
    // Only the "looking" phase has its own title; in other phases the tray falls back to the
    // mood's title.
    if (pulse.state == PULSE_LOOK && pulse.link_look.phase == "looking")
        return "Kiv. Looking at the name";
    return pulse_tray_title(pulse.kiv_mood, pulse.watching);
}

}  // namespace

Json PulseSession::to_json() const {
    return Json{{"window_minutes", window_minutes},
                {"hardware_in_use", hardware_in_use},
                {"hardware_labels", hardware_labels},
                {"blocks", blocks},
                {"trackers_stopped", trackers_stopped},
                {"quiet_clears", quiet_clears},
                {"malware_or_miner", malware_or_miner},
                {"money_signals", money_signals},
                {"summary", summary}};
}

Json TrailLive::to_json() const {
    return Json{{"ads_stopped", ads_stopped},     {"quiet_clears", quiet_clears},
                {"vault_held", vault_held},       {"camera_on", camera_on},
                {"camera_labels", camera_labels}, {"malware_or_miner", malware_or_miner},
                {"money_signals", money_signals}, {"mode", mode}};
}

Json HoldPulse::to_json() const {
    Json quiet = Json::array();
    for (const QuietRow& row : quiet_today) quiet.push_back(row.to_json());
    // The keys are present in every pulse, with null for a missing action. The tray title is sent
    // under two keys, and an inactive link look shrinks to its active flag.
    return Json{{"state", state},
                {"title", title},
                {"status_line", status_line},
                {"kiv_mood", kiv_mood},
                {"primary_cta", primary_cta ? primary_cta->to_json() : Json(nullptr)},
                {"secondary_cta", nullptr},
                {"why_daily", Json::array({Json{{"who", "anyone"}, {"line", why_daily}}})},
                {"next_setup", next_setup},
                {"session", session.to_json()},
                {"score", score.to_json()},
                {"family_ready", family_ready},
                {"starts_with_windows", starts_with_windows},
                {"first_run_done", first_run_done},
                {"fire_drill_done", fire_drill_done},
                {"last_feed_line", last_feed_line},
                {"quiet_mode", quiet_mode},
                {"watching", watching},
                {"checked_at", checked_at},
                {"tray_title", tray_title},
                {"icon_title", tray_title},
                {"softened", softened},
                {"softened_remaining", softened_remaining},
                {"trail_live", trail_live.to_json()},
                {"work_result", work_result.to_json()},
                {"quiet_today", std::move(quiet)},
                {"link_look", link_look.active ? link_look.to_json() : Json{{"active", false}}}};
}

// The tests are independent, so one row can add to several counts: a "tracker" row of type
// "dns_block" with a repeat count of 3 adds 3 to junk and 3 to blocks. Categories are compared in
// lower case, event types exactly as stored.
WindowCounts count_window(std::span<const persist::EventRow> events, double now) {
    WindowCounts counts;
    const double since = now - PULSE_WINDOW_SECONDS;
    for (const persist::EventRow& event : events) {
        // An event exactly at the start of the window still counts. The test is made here too, so
        // the counts hold for a caller that passes older rows.
        if (event.timestamp < since) continue;
        const std::int64_t n = events_of(event);
        const std::string category = to_lower_ascii(event.category);
        if (category == "malware" || category == "miner") counts.attacks += n;
        if (category == "money") counts.money += n;
        if (category == "tracker" || category == "ad" || category == "custom") counts.junk += n;
        if (event.type == "dns_block" || event.type == "proxy_block" || event.type == "hold_pause")
            counts.blocks += n;
    }
    return counts;
}

// The level name is joined with ". " in front, and without a suffix the text is empty, so no stray
// full stop reaches the title.
std::string pulse_tray_title(std::string_view mood, bool watching) {
    const TraySuffix suffix = tray_suffix();
    return voice::tray_title(mood, suffix.has_tray_suffix ? ". " + suffix.level_name : "",
                             watching);
}

HoldPulse build_pulse(const PulseInputs& in) {
    const WindowCounts counts = count_window(in.recent, in.now);
    std::vector<QuietRow> quiet = named_quiet_rows(in.recent, in.live, in.tracker_hosts);
    const bool money_pending =
        std::any_of(in.pending.begin(), in.pending.end(),
                    [](const HoldFeedItem& row) { return row.hold_class == "money"; });
    // Runs on each build, with true when a money pause is pending or a money event lies in the
    // window.
    touch_quiet_streak(money_pending || counts.money != 0);

    std::vector<std::string> labels;
    // A use without a label is known by its capability. Sorting and removing repeats leaves one
    // entry when two apps use the same kind of hardware.
    for (const tissue::SensorUseRow& use : in.sensor_uses)
        labels.push_back(!use.label.empty() ? use.label : use.capability);
    labels = sorted_distinct(std::move(labels));

    HoldPulse pulse;
    Face face = choose_face(in, counts, money_pending, labels);
    // The mood comes from the money and attack counts, not from the face, so the overrides below
    // don't change it.
    pulse.kiv_mood = voice::mood({.money_pending = money_pending,
                                  .malware_recent = static_cast<int>(counts.attacks),
                                  .held_recent = static_cast<int>(counts.money)});
    pulse.watching = in.watching;
    // A Kiv that isn't watching replaces the face and its button, except for an open check: the
    // person still has to answer that pause.
    if (!in.watching && face.state != PULSE_CHECK_OPEN)
        face = {PULSE_BLIND, std::string(BLIND_TITLE), std::string(BLIND_LINE), std::nullopt};
    // A link look yields to an open check and to a blind watch. It changes the state but keeps the
    // face's button, and an empty title or line leaves the face's own text in place.
    if (in.look.active && face.state != PULSE_CHECK_OPEN && face.state != PULSE_BLIND) {
        face.state = PULSE_LOOK;
        if (!in.look.title.empty()) face.title = in.look.title;
        if (!in.look.line.empty()) face.line = in.look.line;
    } else if (face.state == PULSE_CLEAR && !quiet.empty()) {
        std::vector<voice::NamedTracker> named;
        for (const QuietRow& row : quiet) named.push_back({row.who, row.domain});
        face.line = voice::work_named_quiet(named) + ".";
    }
    // Copied even when the face was not changed, so an open check still reports the look beside
    // it.
    if (in.look.active) pulse.link_look = in.look;
    pulse.state = std::string(face.state);
    pulse.title = std::move(face.title);
    pulse.status_line = std::move(face.line);
    pulse.primary_cta = std::move(face.action);

    // A negative stored count reads as 0, so no total below zero reaches the texts.
    const std::int64_t held_total =
        std::max<std::int64_t>(state_int(in.state, state::VAULT_HELD_COUNT.name), 0);
    const std::int64_t held_week = held_this_week(in.state, in.now);
    pulse.work_result = work_result(in.state,
                                    {.counts = counts,
                                     .held_total = held_total,
                                     .held_week = held_week,
                                     .freedom_cleaned = in.freedom_cleaned,
                                     .watching = in.watching},
                                    quiet);
    pulse.fire_drill_done = state_flag(in.state, state::FIRE_DRILL_DONE, false);
    pulse.first_run_done = state_flag(in.state, state::HOLD_FIRST_RUN_DONE, false);
    // The one flag here that is true when nothing is stored.
    pulse.starts_with_windows = state_flag(in.state, state::HOLD_START_WITH_WINDOWS, true);
    pulse.last_feed_line = string_member(in.state, state::LAST_FEED_LINE.name);
    pulse.why_daily = voice::why_daily();
    // The practice ask stays until the fire drill is done. After that the work result's line is
    // used, or the general quiet line when that is empty.
    if (!pulse.fire_drill_done)
        pulse.next_setup = std::string(PRACTICE_ASK);
    else
        pulse.next_setup =
            pulse.work_result.line.empty() ? voice::work_quiet() : pulse.work_result.line;

    // Counts uses, not kinds of hardware: two apps on the camera give 2 here but a single label.
    const auto uses = static_cast<std::int64_t>(in.sensor_uses.size());
    // trackers_stopped is the number of named quiet rows, while quiet_clears comes from the event
    // counts, so the two can differ. trail_live repeats the same figures and must stay in step
    // with these.
    pulse.session = {.hardware_in_use = uses,
                     .hardware_labels = labels,
                     .blocks = counts.blocks,
                     .trackers_stopped = static_cast<std::int64_t>(quiet.size()),
                     .quiet_clears = counts.junk_or_blocks(),
                     .malware_or_miner = counts.attacks,
                     .money_signals = counts.money,
                     .summary = session_summary(labels, counts.junk_or_blocks(), counts.attacks,
                                                counts.money, held_total)};
    pulse.trail_live = {.ads_stopped = static_cast<std::int64_t>(quiet.size()),
                        .quiet_clears = counts.junk_or_blocks(),
                        .vault_held = held_total,
                        .camera_on = uses,
                        .camera_labels = labels,
                        .malware_or_miner = counts.attacks,
                        .money_signals = counts.money,
                        .mode = in.mode};
    pulse.score = scoreboard();
    pulse.family_ready = in.family_ready;
    pulse.quiet_mode = in.mode;
    // Floored to whole seconds, while the window above was measured with the full fraction.
    pulse.checked_at = static_cast<std::int64_t>(std::floor(in.now));
    pulse.softened = in.softened;
    // Zero unless softened, and never below zero, so a leftover or overrun time is not shown.
    pulse.softened_remaining = in.softened ? std::max<std::int64_t>(in.softened_remaining, 0) : 0;
    // Moved only now: the line, the work result and both counts above read the list, and an
    // earlier move would leave them an emptied one.
    pulse.quiet_today = std::move(quiet);
    pulse.tray_title = tray_title_of(pulse, in.pending);
    return pulse;
}

}  // namespace kiv::moment
