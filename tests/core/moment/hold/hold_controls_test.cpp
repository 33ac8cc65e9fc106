// The controls card over the real state file: its defaults and the mode choices, the leave-on
// switches saved only when given, and the rewards view that drops a waiting level-up when it is
// turned off.
#include "core/moment/hold/hold_controls.h"

#include <gtest/gtest.h>

#include "core/moment/intake/hold_engine.h"
#include "core/persist/app_state.h"
#include "support/json_keys.h"

namespace kiv::moment {
namespace {

// The steps below compare the stored value with this whole object, so "kept" means that no field
// of it changed.
const Json LEVEL_UP = {{"level", 2}, {"name", "Glow"}};

TEST(HoldControls, TheDefaultCardAndItsModes) {
    // No choice is saved before this read, so the card shows what it falls back on.
    const HoldControls controls = get_controls();
    EXPECT_EQ(controls.quiet_mode, "soft");
    EXPECT_TRUE(controls.start_with_windows);
    EXPECT_FALSE(controls.edge_bar_enabled);
    EXPECT_FALSE(controls.rewards_ui_enabled);
    EXPECT_TRUE(controls.notifications_enabled);
    EXPECT_TRUE(controls.activity_notifications_enabled);
    const Json body = controls.to_json();
    // Comparing vectors checks order as well as names: a key that moves in the body fails here
    // just as a missing one does.
    EXPECT_EQ(test::keys_of(body),
              (std::vector<std::string>{"quiet_mode", "start_with_windows", "edge_bar_enabled",
                                        "rewards_ui_enabled", "notifications_enabled",
                                        "activity_notifications_enabled", "modes"}));
    ASSERT_EQ(body["modes"].size(), 3u);
    EXPECT_EQ(body["modes"][0]["id"], "soft");
    EXPECT_EQ(body["modes"][1]["id"], "normal");
    EXPECT_EQ(body["modes"][2]["id"], "strict");
    EXPECT_EQ(test::keys_of(body["modes"][2]),
              (std::vector<std::string>{"id", "label", "detail", "tip"}));

    // The mode is given in capitals and reads back in lower case, so callers need not match the
    // case of the ids.
    set_quiet_mode("STRICT");
    EXPECT_EQ(get_controls().quiet_mode, "strict");
}

TEST(HoldControls, SwitchesAreSavedOnlyWhenGivenAndRewardsOffDropsTheLevelUp) {
    persist::patch(persist::state::PENDING_LEVEL_UP, LEVEL_UP);
    // Each row gives the switches to pass and the full state expected afterwards. A switch left
    // out of the braces counts as not given, which differs from false: it must keep its saved
    // value.
    const struct {
        const char* name;
        LeaveOnFlags flags;
        bool edge_bar, rewards, notifications, activity;
        Json level_up;
        std::uint64_t writes;  // an empty change writes nothing; any other one write
    } steps[] = {
        {"nothing given", {}, false, false, true, true, LEVEL_UP, 0},
        {"rewards on keeps the level-up",
         {.rewards_ui_enabled = true},
         false,
         true,
         true,
         true,
         LEVEL_UP,
         1},
        {"edge bar and notifications",
         {.edge_bar_enabled = true, .notifications_enabled = false},
         true,
         true,
         false,
         true,
         LEVEL_UP,
         1},
        {"rewards off drops it",
         {.rewards_ui_enabled = false},
         true,
         false,
         false,
         true,
         nullptr,
         1},
        {"activity off",
         {.activity_notifications_enabled = false},
         true,
         false,
         false,
         false,
         nullptr,
         1},
    };
    // The steps build on each other and must run in this order, since nothing is reset between
    // them. For example, notifications go off in the third step and are still expected off in the
    // last one.
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        // The write counter keeps running, so each step compares it with its own starting value.
        // Turning rewards off must both save the switch and drop the level-up in a single write.
        const std::uint64_t writes = persist::state_writes();
        const ControlsSave saved = set_leave_on_flags(step.flags);
        ASSERT_TRUE(saved.ok) << saved.error;
        EXPECT_EQ(persist::state_writes(), writes + step.writes);
        EXPECT_EQ(saved.controls.edge_bar_enabled, step.edge_bar);
        EXPECT_EQ(saved.controls.rewards_ui_enabled, step.rewards);
        EXPECT_EQ(saved.controls.notifications_enabled, step.notifications);
        EXPECT_EQ(saved.controls.activity_notifications_enabled, step.activity);
        // After rewards are turned off the state reads as null, and it must stay null in the next
        // step, which does not mention rewards at all.
        EXPECT_EQ(persist::get(persist::state::PENDING_LEVEL_UP), step.level_up);
        const Json body = saved.to_json();
        EXPECT_EQ(body["ok"], true);
        // A successful save leaves the error key out altogether rather than sending it empty.
        EXPECT_FALSE(body.contains("error"));
        EXPECT_EQ(body["rewards_ui_enabled"], step.rewards);
    }
}

}  // namespace
}  // namespace kiv::moment
