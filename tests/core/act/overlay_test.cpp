// The overlay's modes: the whole transition table from each mode, the hook that runs after each
// change (and not after a refused one), the cards' payloads and the sensors card's own timer,
// fired by the test rather than by time.
#include "core/act/overlay.h"

#include <array>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace kiv::act {
namespace {

// Timers the test fires by hand; a cancelled one is marked and never fires.
struct HandTimers {
    struct Pending {
        double seconds = 0;
        std::function<void()> fire;
        std::shared_ptr<bool> cancelled = std::make_shared<bool>(false);
    };
    std::vector<Pending> pending;

    OverlayTimer timer() {
        return [this](double seconds, std::function<void()> fire) {
            pending.push_back({seconds, std::move(fire)});
            return [cancelled = pending.back().cancelled] { *cancelled = true; };
        };
    }
    void fire_last() {
        if (!*pending.back().cancelled) pending.back().fire();
    }
};

struct Rig {
    bool edge_bar = false;
    HandTimers timers;
    int hooks = 0;
    Overlay overlay{{.edge_bar_on = [this] { return edge_bar; }, .timer = timers.timer()}};
    Rig() {
        overlay.set_change_handler([this] {
            ++hooks;
            (void)overlay.snapshot();  // the hook may read the state: the lock is not held
        });
    }
    // Puts the overlay in `mode` the way a person or a part would.
    void enter(std::string_view mode) {
        if (mode == OVERLAY_BAR) overlay.toggle_bar();
        if (mode == OVERLAY_MENU) overlay.expand_menu();
        if (mode == OVERLAY_CHECK) overlay.show_check(Json{{"id", "h1"}, {"domain", "a.example"}});
        if (mode == OVERLAY_SENSORS) overlay.show_sensors("camera");
        hooks = 0;
    }
};

TEST(Overlay, StartsHiddenAndGood) {
    Rig rig;
    EXPECT_EQ(rig.overlay.snapshot().to_json(), (Json{{"mode", "hidden"},
                                                      {"line", "You're good"},
                                                      {"check", nullptr},
                                                      {"sensors", nullptr}}));
}

TEST(Overlay, EachOperationMovesEachModeAsTheTableSays) {
    using Op = std::function<void(Overlay&)>;
    struct Row {
        const char* name;
        Op op;
        bool edge_bar;
        // The mode after the operation from hidden, bar, menu, check, sensors; "" is no change
        // and no hook (collapse_to_bar runs the hook even when nothing changed).
        std::array<std::string_view, 5> after;
    };
    const std::array<std::string_view, 5> from = {OVERLAY_HIDDEN, OVERLAY_BAR, OVERLAY_MENU,
                                                  OVERLAY_CHECK, OVERLAY_SENSORS};
    const Row rows[] = {
        {"toggle_bar",
         [](Overlay& o) { o.toggle_bar(); },
         false,
         {"bar", "hidden", "hidden", "", "hidden"}},
        {"expand_menu",
         [](Overlay& o) { o.expand_menu(); },
         false,
         {"menu", "menu", "menu", "", "menu"}},
        {"show_bar, edge bar on",
         [](Overlay& o) { o.show_bar(); },
         true,
         {"bar", "bar", "bar", "bar", "bar"}},
        {"show_bar, edge bar off",
         [](Overlay& o) { o.show_bar(); },
         false,
         {"hidden", "hidden", "hidden", "hidden", "hidden"}},
        {"show_check",
         [](Overlay& o) { o.show_check(nullptr); },
         false,
         {"check", "check", "check", "check", "check"}},
        {"show_sensors",
         [](Overlay& o) { o.show_sensors(); },
         false,
         {"sensors", "sensors", "sensors", "sensors", "sensors"}},
        {"hide",
         [](Overlay& o) { o.hide(); },
         false,
         {"hidden", "hidden", "hidden", "hidden", "hidden"}},
        {"collapse_to_bar, edge bar on",
         [](Overlay& o) { o.collapse_to_bar(); },
         true,
         {"hidden", "bar", "bar", "bar", "bar"}},
        {"collapse_to_bar, edge bar off",
         [](Overlay& o) { o.collapse_to_bar(); },
         false,
         {"hidden", "bar", "bar", "hidden", "hidden"}},
    };
    for (const Row& row : rows)
        for (std::size_t i = 0; i < from.size(); ++i) {
            SCOPED_TRACE(std::string(row.name) + " from " + std::string(from[i]));
            Rig rig;
            rig.enter(from[i]);
            rig.edge_bar = row.edge_bar;
            row.op(rig.overlay);
            const OverlayState after = rig.overlay.snapshot();
            if (row.after[i].empty()) {
                EXPECT_EQ(after.mode, from[i]);
                EXPECT_EQ(rig.hooks, 0);
                continue;
            }
            EXPECT_EQ(after.mode, row.after[i]);
            EXPECT_EQ(rig.hooks, 1);
            EXPECT_FALSE(after.check);  // show_check's hold is none here
            EXPECT_EQ(after.sensors.has_value(), after.mode == OVERLAY_SENSORS);
        }
}

TEST(Overlay, TheSensorsCardLeavesByItselfUnlessReplaced) {
    for (const bool edge_bar : {true, false}) {
        SCOPED_TRACE(edge_bar ? "edge bar on" : "edge bar off");
        Rig rig;
        rig.edge_bar = edge_bar;
        rig.overlay.show_sensors("microphone", " Zoom ", "", "");
        const OverlayState shown = rig.overlay.snapshot();
        ASSERT_TRUE(shown.sensors);
        EXPECT_EQ(shown.sensors->chips, (std::vector<std::string>{"Microphone"}));
        EXPECT_EQ(shown.sensors->title, "You're good");
        EXPECT_EQ(shown.sensors->names, "Zoom");
        EXPECT_EQ(shown.line, "Microphone in use on this PC. Kiv's with you.");
        ASSERT_EQ(rig.timers.pending.size(), 1u);
        EXPECT_EQ(rig.timers.pending[0].seconds, 7.0);
        rig.timers.fire_last();
        EXPECT_EQ(rig.overlay.snapshot().mode, edge_bar ? OVERLAY_BAR : OVERLAY_HIDDEN);
        EXPECT_FALSE(rig.overlay.snapshot().sensors);
    }
    Rig rig;
    rig.overlay.show_sensors("nothing known", "", "", "", 1000);
    EXPECT_EQ(rig.timers.pending.back().seconds, SENSORS_SHORTEST_SECONDS);
    EXPECT_EQ(rig.overlay.snapshot().sensors->chips,
              (std::vector<std::string>{"Camera", "Microphone", "Location"}));
    // A Check card within the hold time cancels the timer, and the card stays.
    rig.overlay.show_check(Json{{"id", "h1"}});
    EXPECT_TRUE(*rig.timers.pending.back().cancelled);
    rig.timers.fire_last();
    EXPECT_EQ(rig.overlay.snapshot().mode, OVERLAY_CHECK);
}

TEST(Overlay, TheCheckCardTakesTheHoldsFields) {
    Rig rig;
    rig.overlay.show_check(
        Json{{"id", "h7"}, {"display_host", "shop.example"}, {"soft_line", "Slow down."}},
        " Hang on now ");
    const OverlayState state = rig.overlay.snapshot();
    ASSERT_TRUE(state.check);
    EXPECT_EQ(state.check->id, "h7");
    EXPECT_EQ(state.check->domain, "shop.example");
    EXPECT_EQ(state.check->plain, "Slow down.");
    EXPECT_EQ(state.check->title, "Hang on");
    EXPECT_EQ(state.line, "Hang on now");
}

TEST(Overlay, ThePulseLineChangesOnlyWhenNew) {
    Rig rig;
    rig.overlay.toggle_bar();
    rig.hooks = 0;
    rig.overlay.set_pulse("You're good");
    EXPECT_EQ(rig.hooks, 0);
    rig.overlay.set_pulse("  ");
    EXPECT_EQ(rig.hooks, 0);
    rig.overlay.hide();
    rig.hooks = 0;
    rig.overlay.set_pulse("Camera in use");
    EXPECT_EQ(rig.hooks, 1);
    EXPECT_EQ(rig.overlay.snapshot().mode, OVERLAY_HIDDEN);
    EXPECT_EQ(rig.overlay.snapshot().line, "Camera in use");
    // With the edge bar off a bar with a line hides and leaves the line alone.
    rig.overlay.show_bar("Another line");
    EXPECT_EQ(rig.overlay.snapshot().line, "Camera in use");
}

}  // namespace
}  // namespace kiv::act
