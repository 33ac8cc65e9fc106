// The scoreboard over the real state file: the held line and the counts it shows.
#include "core/moment/hold/scoreboard.h"

#include <gtest/gtest.h>

#include "core/moment/hold/held_count.h"
#include "core/persist/app_state.h"
#include "support/fake_clock.h"

namespace kiv::moment {
namespace {

TEST(Scoreboard, TheHeldLineCountsChecksWithItsPlural) {
    test::FakeClock clock;
    EXPECT_EQ(scoreboard().held_line,
              "I'm on. I only tap you if a link, pay page, or download looks rushed.");
    ASSERT_TRUE(bump_vault_score());
    EXPECT_EQ(scoreboard().held_line, "I held 1 Kiv Check. Then you're good.");
    ASSERT_TRUE(bump_vault_score());
    persist::patch(persist::state::QUIET_DAY_STREAK, 4);
    const Scoreboard board = scoreboard();
    EXPECT_EQ(board.held_line, "I held 2 Kiv Checks. Then you're good.");
    EXPECT_EQ(board.to_json()["held_this_week"], 2);
    EXPECT_EQ(board.to_json()["quiet_day_streak"], 4);
    EXPECT_TRUE(board.to_json()["level_up"].is_null());
    // The progression's own lines.
    EXPECT_EQ(board.line, "Level 1, Spark, 4 calm days");
    EXPECT_EQ(board.next_unlock_line, "Next: Nicer icon name by the clock");
}

}  // namespace
}  // namespace kiv::moment
