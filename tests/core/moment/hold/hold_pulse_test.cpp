// The hold pulse's state table, first match wins, with the not-watching and link-look overrides
// and the tray title of each; then the 15-minute counts, which count by time and count a stored
// row's repeats, and the lines built from them.
#include "core/moment/hold/hold_pulse.h"

#include <gtest/gtest.h>

#include "core/voice/kiv_voice_lines.h"
#include "support/fake_clock.h"

namespace kiv::moment {
namespace {

// Feeds build_pulse with hand-made PulseInputs and compares the state, words, action and tray
// title it returns, then does the same for count_window with stored rows. The with helper gives
// the inputs a common calm starting point, and a test changes just the fields it is about. Event
// times are counted back from NOW, and the tests that build a pulse also set the fake clock to
// NOW, so ages agree whether code reads in.now or the clock. The last test follows stored rows and
// sensor uses through the pulse into the served JSON.
constexpr double NOW = 1766345678.0;

// A money pause carries no headline, so the line expected for it is the pulse's own wording. The
// domain ends up in the tray title: "shop.example" gives "Hang on · shop.example", while an empty
// one gives "Kiv. Hang on".
HoldFeedItem pending_money(std::string domain) {
    return {
        .id = "pause-1", .hold_class = "money", .domain = std::move(domain), .status = "pending"};
}
// The headline is the parameter because a site alert shows it as the status line; an empty one
// brings in the fallback line. The fixed domain appears in no expected tray title, unlike a money
// pause's.
HoldFeedItem pending_site(std::string headline) {
    return {.id = "alert-1",
            .hold_class = "site",
            .domain = "paypa1.example",
            .headline = std::move(headline),
            .status = "pending"};
}
// The capability stays "webcam" even for a microphone, so the sensor names in the expected titles
// have to come from the label.
tissue::SensorUseRow use(std::string app, std::string label) {
    return {.id = app, .name = app, .in_use = true, .capability = "webcam", .label = label};
}
// The age is in seconds before NOW, so a larger age is an older row. The id is the same for all
// rows, and the counts below still hold, so rows must not be merged by id.
persist::EventRow event(std::string type, std::string category, double age,
                        std::string domain = "evil.example") {
    return {.id = 1,
            .timestamp = NOW - age,
            .type = std::move(type),
            .domain = std::move(domain),
            .category = std::move(category)};
}
// No line is set, so the "Stopped Google ads." expected below has to be worked out from the
// domain.
trackers::LiveCutItem cut(std::string domain) {
    return {.id = 1,
            .at = NOW - 5,
            .domain = std::move(domain),
            .category = "tracker",
            .type = "dns_block"};
}

// The inputs of one row and the five values they must lead to; what names the row in a failure
// message.
struct Case {
    const char* what;
    PulseInputs in;
    std::string_view state;
    std::string title;
    std::string line;
    std::string action;  // the primary action's id, empty for none
    std::string tray;
};

// The change runs last, so it can overwrite any of the defaults. With none, the result is the
// clear state without an action, since the first run counts as done.
PulseInputs with(std::function<void(PulseInputs&)> change) {
    PulseInputs in;
    in.now = NOW;
    in.mode = "normal";
    // A change that assigns in.state replaces this whole object and does not merge into it, so the
    // first-run mark is gone unless the change sets it again.
    in.state = Json{{"hold_first_run_done", true}};
    change(in);
    return in;
}

// Most rows make two or more conditions true at once, so they pin the order of the checks and not
// just the words. Moving a check in build_pulse shows up here as a row with the wrong state.
TEST(HoldPulse, TheFirstStateThatHoldsWinsAndTheTrayTitleFollowsIt) {
    test::FakeClock clock(NOW);
    // Used both as the alert's headline and as the expected line, which shows that the headline is
    // passed on unchanged.
    const std::string glancing_line = "Hang on. This may not be real PayPal";
    const sense::LinkLookPulse looking{
        .active = true, .phase = "looking", .title = "Looking", .line = "I'm looking at the name."};
    // The lambdas run while this array is being built, so capturing the locals above by reference
    // is enough; each row then holds finished inputs.
    const Case cases[] = {
        {"a pending pause beats a pending alert", with([](PulseInputs& in) {
             in.pending = {pending_money("shop.example"), pending_site("Site")};
         }),
         PULSE_CHECK_OPEN, "Hang on", "Wait a second. This doesn't look right.", "review_pause",
         "Hang on · shop.example"},
        {"a pause without a host", with([](PulseInputs& in) { in.pending = {pending_money("")}; }),
         PULSE_CHECK_OPEN, "Hang on", "Wait a second. This doesn't look right.", "review_pause",
         "Kiv. Hang on"},
        {"a pending pause while not watching and during a look", with([&](PulseInputs& in) {
             // A money pause outranks both overrides, so neither the watching flag nor the look
             // changes a word of the result. A site alert in the same position loses to not
             // watching, as a later row shows.
             in.pending = {pending_money("shop.example")};
             in.watching = false;
             in.look = looking;
         }),
         PULSE_CHECK_OPEN, "Hang on", "Wait a second. This doesn't look right.", "review_pause",
         "Hang on · shop.example"},
        {"an alert in normal mode",
         with([&](PulseInputs& in) { in.pending = {pending_site(glancing_line)}; }), PULSE_HEADS_UP,
         "I'm glancing", glancing_line, "review_site", "Kiv. You're good"},
        {"an alert in soft mode has no action", with([&](PulseInputs& in) {
             // Soft mode keeps the state and the words and takes away only the action:
             // "review_site" in the row above becomes none here.
             in.pending = {pending_site(glancing_line)};
             in.mode = "soft";
         }),
         PULSE_HEADS_UP, "I'm glancing", glancing_line, "", "Kiv. You're good"},
        {"an alert without a headline",
         with([](PulseInputs& in) { in.pending = {pending_site("")}; }), PULSE_HEADS_UP,
         "I'm glancing", "That looks a bit off. I'm right here.", "review_site",
         "Kiv. You're good"},
        {"softened beats a sensor", with([](PulseInputs& in) {
             // The camera is in use as well, yet neither the title nor the action mentions it.
             in.softened = true;
             in.sensor_uses = {use("Zoom", "camera")};
         }),
         PULSE_SOFTENED, "This page can load",
         "Kiv still watches fake links. Kiv will stop trackers again on its own.",
         "restore_protection", "Kiv. You're good"},
        {"two apps on two sensors", with([](PulseInputs& in) {
             // The uses arrive as Zoom with the microphone, then Chat with the camera, but both
             // the labels and the apps are expected in alphabetical order. The text therefore does
             // not tell which app uses which sensor.
             in.sensor_uses = {use("Zoom", "microphone"), use("Chat", "camera")};
         }),
         PULSE_LIVE_HARDWARE, "Camera, Microphone is on",
         "I'm glancing at Chat, Zoom. You're good.", "open_hardware", "Kiv. You're good"},
        {"a sensor in soft mode has no action", with([](PulseInputs& in) {
             in.sensor_uses = {use("Zoom", "camera")};
             in.mode = "soft";
         }),
         PULSE_LIVE_HARDWARE, "Camera is on", "I'm glancing at Zoom. You're good.", "",
         "Kiv. You're good"},
        {"an attack of the last 15 minutes beats ailing lists", with([](PulseInputs& in) {
             // At 60 seconds old the block is inside the window, so the state is clear with the
             // reassuring line, and the ailing lists go unmentioned.
             in.recent = {event("dns_block", "malware", 60)};
             in.lists_healthy = false;
         }),
         PULSE_CLEAR, "You're good", "Something got close. Kiv blocked it. You're okay.", "",
         "Kiv. You're okay"},
        {"ailing lists", with([](PulseInputs& in) {
             // The window is 15 * 60 = 900 seconds, so at 901 the same block no longer counts and
             // the ailing lists come through.
             in.recent = {event("dns_block", "malware", 901)};
             in.lists_healthy = false;
         }),
         PULSE_HEADS_UP, "Still watching",
         "Kiv's lists need a moment. Kiv Check still watches rushes on this PC.", "",
         "Kiv. You're good"},
        {"clear before the first run is done", with([](PulseInputs& in) {
             // This drops the first-run mark set by with. A finished fire drill does not stand in
             // for it, so the fake link is still offered.
             in.state = Json{{"fire_drill_done", true}};
         }),
         PULSE_CLEAR, "You're good", "Go on. Trackers can't land here.", "try_fake_link",
         "Kiv. You're good"},
        {"clear after the first run", with([](PulseInputs&) {}), PULSE_CLEAR, "You're good",
         "Go on. Trackers can't land here.", "", "Kiv. You're good"},
        {"clear with a named tracker cut",
         with([](PulseInputs& in) { in.live = {cut("doubleclick.net")}; }), PULSE_CLEAR,
         "You're good", "Stopped Google ads.", "", "Kiv. You're good"},
        {"not watching beats an alert and a look", with([&](PulseInputs& in) {
             // Compare the money pause with the same two flags above: an alert gives way to not
             // watching, and so does the look.
             in.pending = {pending_site(glancing_line)};
             in.watching = false;
             in.look = looking;
         }),
         PULSE_BLIND, "Kiv isn't watching",
         "Kiv isn't watching right now. Your browsing still works. Kiv can't step in until it's "
         "back on.",
         "", "Kiv isn't watching"},
        {"a look beats a sensor and keeps its words", with([&](PulseInputs& in) {
             // The look replaces the state, the title and the line, but the action of the sensor
             // state beneath it, open_hardware, stays. A look is laid over a pulse that has
             // already been chosen; the row after this one shows the same with empty words, where
             // the clear state's title and line remain.
             in.sensor_uses = {use("Zoom", "camera")};
             in.look = looking;
         }),
         PULSE_LOOK, "Looking", "I'm looking at the name.", "open_hardware",
         "Kiv. Looking at the name"},
        {"a walked look without words keeps the earlier ones",
         with([](PulseInputs& in) { in.look = {.active = true, .phase = "walked"}; }), PULSE_LOOK,
         "You're good", "Go on. Trackers can't land here.", "", "Kiv. You're good"},
    };
    for (const Case& c : cases) {
        // All rows share the checks below, so without the trace a failure would not tell which row
        // it belongs to.
        SCOPED_TRACE(c.what);
        const HoldPulse pulse = build_pulse(c.in);
        EXPECT_EQ(pulse.state, c.state);
        EXPECT_EQ(pulse.title, c.title);
        EXPECT_EQ(pulse.status_line, c.line);
        // A missing action is compared as an empty id, so rows that expect none also fail if one
        // appears.
        EXPECT_EQ(pulse.primary_cta ? pulse.primary_cta->id : "", c.action);
        EXPECT_EQ(pulse.tray_title, c.tray);
        // The served form must carry the same tray title under the key icon_title, and no state
        // offers a second action.
        const Json served = pulse.to_json();
        EXPECT_EQ(served["icon_title"], c.tray);
        EXPECT_TRUE(served["secondary_cta"].is_null());
    }
}

// The mood is chosen apart from the state, so it has its own table. The next setup line depends on
// whether the practice is done, and the remainder on the softened flag.
TEST(HoldPulse, MoodNextSetupAndSoftenedFollowTheInputs) {
    test::FakeClock clock(NOW);
    struct MoodCase {
        const char* what;
        PulseInputs in;
        std::string mood;
        std::string next_setup;
        std::int64_t softened_remaining;
    };
    const MoodCase cases[] = {
        {"a pause waits", with([](PulseInputs& in) { in.pending = {pending_money("a.example")}; }),
         "hold", "Try a fake link when you want to see Kiv Check.", 0},
        {"an attack and money lately", with([](PulseInputs& in) {
             // Both an attack and a money pause are recent here, and the attack decides the mood.
             // The next row drops the attack and the mood turns from "sorry" to "glad".
             in.recent = {event("dns_block", "miner", 10), event("hold_pause", "money", 20)};
         }),
         "sorry", "Try a fake link when you want to see Kiv Check.", 0},
        {"money lately, practice done", with([](PulseInputs& in) {
             in.recent = {event("hold_pause", "money", 20)};
             // With the drill done, the setup line stops suggesting a fake link and tells what was
             // stopped.
             in.state = Json{{"fire_drill_done", true}};
         }),
         "glad", "Stopped trackers on this PC.", 0},
        {"softened for a while", with([](PulseInputs& in) {
             // The remainder is passed on only while this flag is set: 300 stays 300 here, but
             // becomes 0 in the next row, where the flag is left off.
             in.softened = true;
             in.softened_remaining = 300;
         }),
         "with_you", "Try a fake link when you want to see Kiv Check.", 300},
        {"a stale remainder without softening",
         with([](PulseInputs& in) { in.softened_remaining = 300; }), "with_you",
         "Try a fake link when you want to see Kiv Check.", 0},
    };
    for (const MoodCase& c : cases) {
        SCOPED_TRACE(c.what);
        const HoldPulse pulse = build_pulse(c.in);
        EXPECT_EQ(pulse.kiv_mood, c.mood);
        EXPECT_EQ(pulse.next_setup, c.next_setup);
        EXPECT_EQ(pulse.softened_remaining, c.softened_remaining);
    }
}

// Worked through: the tracker row counts 7 and the custom row 1, so junk is 8; malware gives 1
// attack and the pause 1 money. The 9 blocks equal junk and attacks together.
TEST(HoldPulse, CountsTheLast15MinutesByKindWithEachRowsRepeats) {
    persist::EventRow repeated = event("dns_block", "tracker", 30, "ads.example");
    // One stored row can stand for several blocks; this one counts as seven. The rows without a
    // count add one each.
    repeated.details = Json{{"count", 7}};
    // The ages 899 and 901 lie on either side of the 900-second edge, so a window that is off by a
    // few seconds changes a count.
    const persist::EventRow rows[] = {
        repeated,
        event("proxy_block", "malware", 100),
        event("hold_pause", "money", 200, "shop.example"),
        event("user_change", "custom", 899, "mine.example"),
        event("dns_block", "miner", 901),  // older than the window
    };
    // The time is passed in, so this test needs no fake clock.
    const WindowCounts counts = count_window(rows, NOW);
    EXPECT_EQ(counts.attacks, 1);
    EXPECT_EQ(counts.money, 1);
    EXPECT_EQ(counts.junk, 8);
    EXPECT_EQ(counts.blocks, 9);
}

// Checks the parts of the served JSON that are derived from the inputs, where one number can feed
// several fields and sentences.
TEST(HoldPulse, TheSessionAndTrailCountWhatTheWindowHeld) {
    test::FakeClock clock(NOW);
    const PulseInputs in = with([](PulseInputs& in) {
        in.recent = {event("dns_block", "tracker", 30, "doubleclick.net"),
                     event("dns_block", "malware", 40)};
        // Two apps share one camera: hardware_in_use counts the uses and gives 2, while the label
        // list names the camera once.
        in.sensor_uses = {use("Zoom", "camera"), use("Chat", "camera")};
        // The held count comes from the saved state and not from the recent rows. It is the 2 in
        // the session summary, in vault_held and in the work result line.
        in.state = Json{{"hold_first_run_done", true}, {"vault_held_count", 2}};
    });
    const Json served = build_pulse(in).to_json();
    // The session is compared as a whole, so an added, renamed or lost field fails too. The two
    // rows split into one tracker and one malware block, hence 2 blocks with 1 in each kind.
    EXPECT_EQ(
        served["session"],
        (Json{{"window_minutes", 15},
              {"hardware_in_use", 2},
              {"hardware_labels", {"camera"}},
              {"blocks", 2},
              {"trackers_stopped", 1},
              {"quiet_clears", 1},
              {"malware_or_miner", 1},
              {"money_signals", 0},
              {"summary", "2 sketchy-link warnings, camera on, I stopped something unsafe"}}));
    EXPECT_EQ(served["trail_live"]["ads_stopped"], 1);
    EXPECT_EQ(served["trail_live"]["vault_held"], 2);
    EXPECT_EQ(served["trail_live"]["camera_labels"], Json({"camera"}));
    EXPECT_EQ(
        served["work_result"]["line"],
        "Hung on 2 times when links looked fake. Stopped something unsafe on this PC 1 time.");
    EXPECT_EQ(served["quiet_today"][0]["domain"], "doubleclick.net");
    // An inactive look is served as the flag alone, without a phase or empty words.
    EXPECT_EQ(served["link_look"], (Json{{"active", false}}));
    EXPECT_EQ(served["why_daily"][0]["who"], "anyone");
}

}  // namespace
}  // namespace kiv::moment
