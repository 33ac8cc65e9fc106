// The held counters over the real state file, on the fake clock: counting, and the rolling week
// as pauses, logged decisions and the scoreboard see it.
#include "core/moment/hold/held_count.h"

#include <gtest/gtest.h>

#include <string>

#include "core/moment/hold/hold_decisions.h"
#include "core/moment/hold/scoreboard.h"
#include "core/persist/app_state.h"
#include "support/fake_clock.h"

namespace kiv::moment {
namespace {

TEST(HeldCount, EachPauseCountsOnceAndTheWeekRollsAfter604800s) {
    test::FakeClock clock;
    const double start = clock.now();
    ASSERT_TRUE(bump_vault_score());
    EXPECT_EQ(persist::get(persist::state::HELD_WEEK_START), start)
        << "the first pause starts a week";
    // Moving exactly HELD_WEEK_SECONDS lands on the boundary itself, which still belongs to the
    // old week, so the week's count goes from 1 to 2.
    clock.advance(HELD_WEEK_SECONDS);
    ASSERT_TRUE(bump_vault_score());
    EXPECT_EQ(persist::get(persist::state::VAULT_HELD_COUNT), 2);
    EXPECT_EQ(persist::get(persist::state::HELD_COUNT_WEEK), 2)
        << "exactly one week in is still the week";

    // One second past the boundary a new week opens. This pause is its first, so the week's count
    // restarts at 1 and the week start moves to now, while the total that never rolls goes on to
    // 3.
    clock.advance(1);
    ASSERT_TRUE(bump_vault_score());
    EXPECT_EQ(persist::get(persist::state::VAULT_HELD_COUNT), 3);
    EXPECT_EQ(persist::get(persist::state::HELD_COUNT_WEEK), 1);
    EXPECT_EQ(persist::get(persist::state::HELD_WEEK_START), clock.now());
}

TEST(HeldCount, AWeekThatRanOutReadsZeroAndAClockSetBackStartsAFreshWeek) {
    test::FakeClock clock;
    ASSERT_TRUE(bump_vault_score());
    ASSERT_TRUE(bump_vault_score());
    EXPECT_EQ(scoreboard().held_this_week, 2);
    // Only the clock moves before this read. The zero therefore comes from comparing the stored
    // week start with the time, not from a reset by a new pause.
    clock.advance(HELD_WEEK_SECONDS + 1);
    EXPECT_EQ(scoreboard().held_this_week, 0) << "no pause since, still a new week";
    EXPECT_EQ(scoreboard().vault_held_count, 2);

    // The clock stood one week and a second after the stored start, so going back two weeks puts
    // it a week less a second before that start. The count is then 1, not 3.
    clock.advance(-2 * HELD_WEEK_SECONDS);
    ASSERT_TRUE(bump_vault_score());
    EXPECT_EQ(persist::get(persist::state::HELD_COUNT_WEEK), 1);
    EXPECT_EQ(persist::get(persist::state::HELD_WEEK_START), clock.now());
}

TEST(HeldCount, ALoggedDecisionThatStartsANewWeekResetsTheWeeksCount) {
    test::FakeClock clock;
    ASSERT_TRUE(bump_vault_score());
    ASSERT_TRUE(bump_vault_score());
    ASSERT_TRUE(record_decision({"", "network", "ads.example", std::nullopt, "proxy_block", ""},
                                HoldDecision::deny));
    EXPECT_EQ(persist::get(persist::state::HELD_COUNT_WEEK), 2)
        << "inside the week the count stays";

    // A decision that opens a new week leaves its count at 0, where a pause would leave 1, because
    // the decision itself is not a held pause. The total stays at 2.
    clock.advance(HELD_WEEK_SECONDS + 1);
    ASSERT_TRUE(record_decision({"", "network", "ads.example", std::nullopt, "proxy_block", ""},
                                HoldDecision::allow));
    EXPECT_EQ(persist::get(persist::state::HELD_COUNT_WEEK), 0);
    EXPECT_EQ(persist::get(persist::state::HELD_WEEK_START), clock.now());
    EXPECT_EQ(persist::get(persist::state::VAULT_HELD_COUNT), 2);
}

}  // namespace
}  // namespace kiv::moment
