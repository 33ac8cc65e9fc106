// The device watch: each new use is answered once and logged as one device_use event, a use that
// stays on is not answered again, one that comes back inside the gap of its last answer waits
// for the gap and is then answered, known calls walk on unlogged, and turning watching off
// forgets what was live.
#include "core/tissue/device_watch.h"

#include <gtest/gtest.h>

#include "support/fake_clock.h"

namespace kiv::tissue {
namespace {

// Drives a DeviceWatch through callbacks that read the fields of a harness, so a test changes a
// field and then makes a pass. A pass is either tick, which asks the callbacks and goes by the
// fake clock, or note_starts, which is handed the rows and the time. What a pass returns are the
// uses it answered; what reaches the harness's events is what was logged, and the two differ for a
// known call.
SensorUseRow camera(std::string id, std::string name) {
    return {.id = std::move(id),
            .name = std::move(name),
            .actor = "app",
            .in_use = true,
            .plain = "Zoom is using your camera right now.",
            .capability = "webcam",
            .label = "camera"};
}

// The callbacks hold this object's address and read its fields when called, so a test can change
// them between passes, but a copied or moved Harness would leave them pointing at the old one. The
// watch is declared last, so the fields it reads are built before it and outlive it.
struct Harness {
    bool watching = true;
    bool rush = false;
    std::vector<SensorUseRow> rows;
    int solves = 0;
    bool walk_on = false;
    std::vector<flow::FlowEvent> events;
    DeviceWatch watch{{.watching = [this] { return watching; },
                       .rush = [this] { return rush; },
                       .live = [this](bool) { return !rows.empty(); },
                       .in_use = [this](bool) { return rows; },
                       .solve =
                           [this](const SensorUseRow&) {
                               // Counting the calls lets a test tell a use that was skipped from
                               // one that was solved but not logged.
                               ++solves;
                               DeviceStartSolve solve;
                               solve.walk_on = walk_on;
                               solve.decision.label = "camera";
                               return solve;
                           }}};

    Harness() {
        watch.bind([this](flow::FlowEvent event) { events.push_back(std::move(event)); }, nullptr);
    }
};

TEST(DeviceWatch, AUseRunningAtStartIsLoggedOnceWhileItStaysOn) {
    test::FakeClock clock;
    Harness h;
    h.rows = {camera("C:#a#Zoom.exe", "Zoom")};
    ASSERT_EQ(h.watch.tick().size(), 1u);
    for (int i = 0; i < 3; ++i) {
        clock.advance(2);
        EXPECT_TRUE(h.watch.tick().empty());
    }
    ASSERT_EQ(h.events.size(), 1u);
    const flow::FlowEvent& event = h.events[0];
    EXPECT_EQ(event.event_type, "device_use");
    // The row has no site, and the event's domain carries the app's name.
    EXPECT_EQ(event.domain, "Zoom");
    EXPECT_EQ(event.category, "sensor");
    EXPECT_EQ(event.client_ip, "127.0.0.1");
    const Json details = flow::to_json(event.details);
    EXPECT_EQ(details["label"], "camera");
    EXPECT_EQ(details["app"], "Zoom");
    EXPECT_EQ(details["site"], "");
    EXPECT_EQ(details["capability"], "webcam");
    EXPECT_EQ(details["actor"], "app");
    EXPECT_EQ(details["plain"], "Zoom is using your camera right now.");
    EXPECT_EQ(details["camera_need"]["label"], "camera");
    EXPECT_EQ(details["walk_on"], false);
    // Reading by name, as above, would not notice a moved key. This order is not alphabetical, so
    // it also depends on Json keeping the order of insertion.
    const std::vector<std::string> order = {"label",   "app",    "site",        "capability",
                                            "actor",   "plain",  "camera_need", "hid",
                                            "stacked", "walk_on"};
    std::vector<std::string> keys;
    for (const auto& item : details.items()) keys.push_back(item.key());
    EXPECT_EQ(keys, order);
}

TEST(DeviceWatch, AUseBackInsideTheGapIsAnsweredOnceTheGapHasPassed) {
    // The gap is 20 seconds, or 5 in a rush, and counts from the last answer, not from the stop.
    // In the first case the use is answered at 1000 and back at 1010, still held at 1019.5 and
    // answered at 1020. In the second it is back at 1025, after the gap, and is answered at once.
    const struct {
        bool rush;
        double back_after;
        double answered_at;  // after its last answer
    } cases[] = {{false, 10, 20}, {false, 25, 25}, {true, 3, 5}, {true, 6, 6}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "rush " << c.rush << " back after " << c.back_after);
        Harness h;
        h.rush = c.rush;
        const std::vector<SensorUseRow> on = {camera("C:#a#Zoom.exe", "Zoom")};
        const double t0 = 1000;
        ASSERT_EQ(h.watch.note_starts(on, t0).size(), 1u);
        // Without this empty pass the use would still count as live, and its later rows would be
        // no new start.
        EXPECT_TRUE(h.watch.note_starts({}, t0 + 1).empty());  // it stops
        const bool answered_at_once = c.back_after >= c.answered_at;
        EXPECT_EQ(h.watch.note_starts(on, t0 + c.back_after).size(), answered_at_once ? 1u : 0u);
        if (!answered_at_once) {
            // Still on: answered once the gap has passed, and only once.
            EXPECT_TRUE(h.watch.note_starts(on, t0 + c.answered_at - 0.5).empty());
            EXPECT_EQ(h.watch.note_starts(on, t0 + c.answered_at).size(), 1u);
        }
        EXPECT_TRUE(h.watch.note_starts(on, t0 + c.answered_at + 2).empty());
        // One event for the first start and one for the return, whether or not the return had to
        // wait.
        EXPECT_EQ(h.events.size(), 2u);
    }
}

TEST(DeviceWatch, KeylessRowsAndKnownCallsAreNeverLogged) {
    Harness h;
    SensorUseRow keyless = camera("", "Nobody");
    // camera() fills in a capability, so it is cleared to leave the row with neither id nor
    // capability. The name alone does not make a key, and such a row is dropped before the solver
    // is asked.
    keyless.capability.clear();
    EXPECT_TRUE(h.watch.note_starts({keyless}, 1000).empty());
    EXPECT_EQ(h.solves, 0);

    h.walk_on = true;
    const std::vector<SensorUseRow> call = {camera("C:#a#Zoom.exe", "Zoom")};
    // A use that walks on is still returned as a start; only its event is left out.
    EXPECT_EQ(h.watch.note_starts(call, 1000).size(), 1u);
    EXPECT_EQ(h.watch.note_starts(call, 1002).size(), 0u) << "live, so not looked at again";
    EXPECT_EQ(h.solves, 1);
    EXPECT_TRUE(h.events.empty());
}

TEST(DeviceWatch, WatchingOffForgetsLiveUsesAndAQuietPassStopsThem) {
    test::FakeClock clock;
    Harness h;
    h.rows = {camera("C:#a#Zoom.exe", "Zoom")};
    ASSERT_EQ(h.watch.tick().size(), 1u);
    // The rows still hold the use while watching is off, so it is this tick that must forget it.
    // The 30 seconds also carry the clock past the 20-second gap, which would otherwise hold back
    // the answer once watching is on again.
    h.watching = false;
    clock.advance(30);
    EXPECT_TRUE(h.watch.tick().empty());
    h.watching = true;
    EXPECT_EQ(h.watch.tick().size(), 1u) << "still on after the gap: a new use again";

    // With no rows the live callback answers false, and such a pass must still mark the use as
    // stopped.
    h.rows.clear();
    clock.advance(30);
    EXPECT_TRUE(h.watch.tick().empty());
    h.rows = {camera("C:#a#Zoom.exe", "Zoom")};
    clock.advance(30);
    EXPECT_EQ(h.watch.tick().size(), 1u) << "stopped by the quiet pass, so a new start";
    EXPECT_EQ(h.events.size(), 3u);
}

}  // namespace
}  // namespace kiv::tissue
