// The quiet-day streak over the real state file on the fake clock, across local calendar days:
// yesterday adds one, a gap or an unreadable date restarts, a day with a hold only stamps today.
#include "core/moment/hold/quiet_streak.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "core/persist/app_state.h"
#include "platform/local_time.h"
#include "support/fake_clock.h"

namespace kiv::moment {
namespace {

// Saves a streak and its last day, calls touch_quiet_streak, and compares both the returned value
// and the stored one. The fake clock starts at local noon and is moved by DAY or parts of it, so a
// test decides which calendar day a touch falls on. Expected dates are made with local_date from
// the same clock.
constexpr double DAY = 86400.0;

// The buffer holds the ten characters of a date such as 2025-02-30 and the closing zero.
std::string local_date(double t) {
    const std::tm day = platform::local_time(static_cast<std::time_t>(t));
    char text[11];
    std::strftime(text, sizeof text, "%Y-%m-%d", &day);
    return text;
}

// Local noon of a day, so whole-day steps never cross a midnight, daylight saving or not.
double local_noon() {
    const std::time_t base = 1766345678;
    const std::tm day = platform::local_time(base);
    // At 15:30:20 this takes off 3 hours, 30 minutes and 20 seconds. Before noon the hour term is
    // negative and moves the time forward: 09:10:05 gains 3 hours and loses 10 minutes and 5
    // seconds.
    return static_cast<double>(base) - (day.tm_hour - 12) * 3600.0 - day.tm_min * 60.0 - day.tm_sec;
}

TEST(QuietStreak, EachQuietDayAfterTheLastAddsOneAndAGapOrABadDateRestarts) {
    test::FakeClock clock(local_noon());
    const double today = clock.now();
    struct Case {
        const char* name;
        std::string last;
        int streak;
        int expected;
    };
    // A restart gives 1 and not 0, because today itself is a quiet day. A last day of today or
    // later leaves the 4 as it is, and a date ahead is still pulled back to today.
    const Case cases[] = {
        {"no last day", "", 0, 1},
        {"yesterday", local_date(today - DAY), 4, 5},
        {"three days ago", local_date(today - 3 * DAY), 4, 1},
        {"unreadable", "yesterday", 4, 1},
        {"no such day", "2025-02-30", 4, 1},
        {"ahead", local_date(today + 2 * DAY), 4, 4},
        {"today already", local_date(today), 4, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case writes both fields first, since the touch of the case before has already
        // stamped today.
        persist::save_state(Json{{"quiet_day_streak", c.streak}, {"quiet_day_last", c.last}});
        const QuietStreak touched = touch_quiet_streak();
        EXPECT_EQ(touched.quiet_day_streak, c.expected);
        EXPECT_EQ(touched.quiet_day_last, local_date(today));
        EXPECT_EQ(persist::get(persist::state::QUIET_DAY_STREAK), c.expected);
        EXPECT_EQ(persist::get(persist::state::QUIET_DAY_LAST), local_date(today));
    }
}

TEST(QuietStreak, ADayWithAHoldNeitherCountsNorBreaksTheStreak) {
    test::FakeClock clock(local_noon());
    persist::save_state(
        Json{{"quiet_day_streak", 3}, {"quiet_day_last", local_date(clock.now() - DAY)}});
    // The argument says that the day had a hold: the streak stays at 3 and no XP is given, but the
    // last day still moves to today.
    QuietStreak touched = touch_quiet_streak(true);
    EXPECT_EQ(touched.quiet_day_streak, 3);
    EXPECT_FALSE(touched.xp.has_value());
    EXPECT_EQ(persist::get(persist::state::QUIET_DAY_LAST), local_date(clock.now()));

    // Because of that stamp the last day is now yesterday, so 3 becomes 4. Without it the gap
    // would be two days and the streak would restart at 1.
    clock.advance(DAY);
    touched = touch_quiet_streak();
    EXPECT_EQ(touched.quiet_day_streak, 4) << "a quiet next day still adds one";
    EXPECT_EQ(touched.xp, 12) << "the quiet day's 10 XP at a 4-day streak's 1.25, halves to even";
    // Six hours after noon is still the same local day, so more touches add nothing and the XP is
    // null.
    clock.advance(0.25 * DAY);
    EXPECT_EQ(touch_quiet_streak().quiet_day_streak, 4) << "once per day";
    EXPECT_EQ(touch_quiet_streak().to_json(), (Json{{"quiet_day_streak", 4},
                                                    {"quiet_day_last", local_date(clock.now())},
                                                    {"xp", nullptr}}));
}

}  // namespace
}  // namespace kiv::moment
