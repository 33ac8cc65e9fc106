// Progression's level curve, rounding and awards over the test's own state file.
#include "core/tissue/progression.h"

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "core/persist/app_state.h"
#include "support/fake_clock.h"

namespace kiv::tissue {
namespace {

// Checks how XP turns into levels, percents, streak bonuses and rewards, first through plain
// calculations and then through awards that read and write the saved state. An award adds its gain
// to the stored XP, works out the level from the new total and saves XP, level and unlocked
// rewards, so the later tests seed the state, make an award and read the result back. A level-up
// can also wait in the state until it is consumed. Tests that seed no XP count on starting from 0.
TEST(Progression, TheLevelTableStartsAndNamesEachLevel) {
    // Each start is the sum of the needs before it: level 3 starts at 100 + 135 = 235 and level 4
    // at 235 + 182 = 417. Changing one need therefore moves every later start.
    const struct {
        int level;
        const char* name;
        std::int64_t need;
        std::int64_t starts;
    } table[] = {{1, "Spark", 100, 0},           {2, "With You", 135, 100},
                 {3, "Steady", 182, 235},        {4, "Keeper", 245, 417},
                 {5, "Calm Hand", 330, 662},     {6, "Steady Hand", 445, 992},
                 {7, "Close By", 600, 1437},     {8, "Anchor", 810, 2037},
                 {9, "Unshakeable", 1093, 2847}, {10, "Iron Calm", 1475, 3940},
                 {11, "All Clear", 1991, 5415},  {12, "With You Always", 2687, 7406}};
    for (const auto& row : table) {
        SCOPED_TRACE(row.level);
        EXPECT_EQ(xp_for_level(row.level), row.need);
        EXPECT_EQ(level_name(row.level), row.name);
        const LevelPlace at_start = level_from_xp(row.starts);
        EXPECT_EQ(at_start.level, row.level);
        EXPECT_EQ(at_start.into, 0);
        EXPECT_EQ(at_start.needed, row.need);
        // One XP short of a start must still be the level below, so 234 is level 2. Level 1 starts
        // at 0 and has nothing below it to test.
        if (row.starts > 0) {
            EXPECT_EQ(level_from_xp(row.starts - 1).level, row.level - 1);
        }
    }
    // Names are held at both ends: a level under 1 gets the first name and one over 12 the last.
    EXPECT_EQ(level_name(0), "Spark");
    EXPECT_EQ(level_name(40), "With You Always");
}

TEST(Progression, PlacesAndPercentsComeFromWholeNumbersWithHalvesToEven) {
    // Level 7 starts at 1437 and needs 600, so 3, 9 and 15 XP into it are exactly 0.5, 1.5 and 2.5
    // percent, which round to the even 0, 2 and 2. A negative total counts as 0. The last level is
    // full at 7406 + 2687 = 10093, and a higher total stays at 100 percent.
    const struct {
        std::int64_t total;
        int level;
        std::int64_t into;
        std::int64_t pct;
    } cases[] = {{0, 1, 0, 0},          {99, 1, 99, 99},     {100, 2, 0, 0},
                 {-5, 1, 0, 0},         {1437 + 3, 7, 3, 0}, {1437 + 9, 7, 9, 2},
                 {1437 + 15, 7, 15, 2}, {7406, 12, 0, 0},    {10093, 12, 2687, 100},
                 {99999, 12, 2687, 100}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.total);
        const LevelPlace place = level_from_xp(c.total);
        EXPECT_EQ(place.level, c.level);
        EXPECT_EQ(place.into, c.into);
        EXPECT_EQ(rounded_percent(place.into, place.needed), c.pct);
    }
}

TEST(Progression, TheStreakMultipliesAndRoundsHalvesToEven) {
    // The multiplier steps up at streaks of 3 and 7, and both steps are tested from each side. A
    // base of 10 at 1.25 is 12.5, which goes to the even 12, while 40 gives a whole 50.
    const struct {
        std::int64_t streak;
        std::int64_t quiet_day;
        std::int64_t keep_safe;
        double multiplier;
    } cases[] = {{0, 10, 40, 1.0},  {2, 10, 40, 1.0}, {3, 12, 50, 1.25},
                 {6, 12, 50, 1.25}, {7, 15, 60, 1.5}, {30, 15, 60, 1.5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.streak);
        EXPECT_EQ(streak_gain(XP_QUIET_DAY, c.streak), c.quiet_day);
        EXPECT_EQ(streak_gain(XP_KEEP_SECURED, c.streak), c.keep_safe);
        EXPECT_EQ(streak_multiplier(c.streak), c.multiplier);
    }
    // At 1.5 this would come to -60; the gain is held at 0 so that it can't take XP away.
    EXPECT_EQ(streak_gain(-40, 7), 0);
}

TEST(Progression, TheSnapshotSaysTheLevelTheStreakAndTheNextReward) {
    const Json fresh = progression_snapshot().to_json();
    EXPECT_EQ(fresh["line"], "Level 1, Spark");
    EXPECT_EQ(fresh["next_reward"], Json({{"id", "tray_suffix"},
                                          {"label", "Nicer icon name by the clock"},
                                          {"at_level", 2},
                                          {"levels_away", 1}}));
    const struct {
        std::int64_t streak;
        const char* line;
    } lines[] = {{1, "Level 3, Steady, 1 calm day"}, {2, "Level 3, Steady, 2 calm days"}};
    for (const auto& c : lines) {
        SCOPED_TRACE(c.streak);
        // 240 XP is 5 past the start of level 3. Only XP and streak are saved here, yet the
        // snapshot lists the rewards up to that level.
        persist::save_state(persist::StateUpdates()
                                .set(persist::state::XP, std::int64_t{240})
                                .set(persist::state::QUIET_DAY_STREAK, c.streak)
                                .json());
        const Json snap = progression_snapshot().to_json();
        EXPECT_EQ(snap["line"], c.line);
        EXPECT_EQ(snap["unlocked_rewards"], Json::array({"tray_suffix", "teal_vault"}));
        EXPECT_EQ(snap["has_calmer_check"], true);
        EXPECT_EQ(snap["next_reward"]["id"], "confetti");
    }
}

TEST(Progression, ALevelUpWaitsForTheTrayOnlyWhileTheRewardsDisplayIsOn) {
    for (const bool display : {false, true}) {
        SCOPED_TRACE(display);
        // 90 + 40 crosses the 100 where level 2 starts. Each pass seeds XP and unlocks again,
        // because the award before it has moved them.
        persist::save_state(persist::StateUpdates()
                                .set(persist::state::XP, std::int64_t{90})
                                .set(persist::state::QUIET_DAY_STREAK, std::int64_t{0})
                                .set(persist::state::UNLOCKED_REWARDS, Json::array())
                                .set(persist::state::REWARDS_UI_ENABLED, display)
                                .json());
        const XpAward award = award_keep_secured();
        EXPECT_EQ(award.gained, 40);
        EXPECT_EQ(award.after.xp, 130);
        EXPECT_EQ(award.after.place.level, 2);
        // The level and its reward are saved either way; the display setting decides whether the
        // level-up is reported and left waiting.
        EXPECT_EQ(award.leveled_up, display);
        EXPECT_EQ(persist::get(persist::state::LEVEL), 2);
        EXPECT_EQ(persist::get(persist::state::UNLOCKED_REWARDS), Json::array({"tray_suffix"}));
        // Peeking leaves the level-up in place, so the first consume still finds it and the second
        // finds nothing.
        EXPECT_EQ(peek_level_up().has_value(), display);
        const std::optional<Json> taken = consume_level_up();
        EXPECT_EQ(taken.has_value(), display);
        if (taken) {
            EXPECT_EQ((*taken)["line"], "Level up. With You");
        }
        EXPECT_FALSE(consume_level_up());
        EXPECT_TRUE(persist::get(persist::state::PENDING_LEVEL_UP).is_null());
    }
    // A negative amount gains nothing, yet saves and fills in the level's rewards.
    persist::save_state(persist::StateUpdates()
                            .set(persist::state::XP, std::int64_t{300})
                            .set(persist::state::UNLOCKED_REWARDS, Json::array({"confetti"}))
                            .json());
    // 300 XP is already level 3, so no level is gained. The two missing rewards go in behind
    // confetti, which stays although it belongs to a higher level.
    const XpAward none = award_xp(-5, "keep_secured");
    EXPECT_EQ(none.gained, 0);
    EXPECT_FALSE(none.leveled_up);
    EXPECT_EQ(persist::get(persist::state::UNLOCKED_REWARDS),
              Json::array({"confetti", "tray_suffix", "teal_vault"}));
}

TEST(Progression, TheQuietDayAwardsOncePerLocalDate) {
    test::FakeClock clock(1766318400);
    persist::patch(persist::state::QUIET_DAY_STREAK, std::int64_t{3});
    const std::optional<XpAward> first = award_quiet_day_once();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->gained, 12);
    EXPECT_EQ(first->reason, "quiet_day");
    const std::uint64_t writes = persist::state_writes();
    EXPECT_FALSE(award_quiet_day_once());
    EXPECT_EQ(persist::state_writes(), writes) << "a second award on the same date writes nothing";
    // 86400 seconds is a full day, enough to change the local date. The final 24 is two awards of
    // 12, so the refused call added nothing.
    clock.advance(86400);
    EXPECT_TRUE(award_quiet_day_once());
    EXPECT_EQ(persist::get(persist::state::XP), 24);
}

// Awards from two threads at once: every one counts.
TEST(Progression, AwardsAtOnceAllCount) {
    constexpr int EACH = 50;
    std::atomic<bool> go{false};
    // Both threads wait for the flag, so no award is made before both exist and the two runs can
    // overlap. If reading and saving the XP were not one step, some awards would be lost and the
    // total would fall short of 100.
    auto award_many = [&] {
        while (!go.load()) std::this_thread::yield();
        for (int i = 0; i < EACH; ++i) award_xp(1, "keep_secured");
    };
    std::thread a(award_many), b(award_many);
    go = true;
    a.join();
    b.join();
    EXPECT_EQ(persist::get(persist::state::XP), 2 * EACH);
}

}  // namespace
}  // namespace kiv::tissue
