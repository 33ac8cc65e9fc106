// The weekly digest over the real state file: the week's rows counted by class, the held count
// and its fall-back to the rows, the newest twelve, and the week it reads when the stored one ran
// out.
#include "core/moment/hold/weekly_digest.h"

#include <gtest/gtest.h>

#include "core/moment/hold/held_count.h"
#include "core/persist/app_state.h"
#include "support/fake_clock.h"
#include "support/json_keys.h"

namespace kiv::moment {
namespace {

// A fixed "now" for the fake clock. The row times are written as distances from it, so the edges
// of the week are exact to the second.
constexpr double T = 1766345678;

// Carries the complete set of keys that the digest gives back for a row, which lets the test
// compare a returned row with a stored one as a whole.
Json row(double at, const char* hold_class, const char* domain) {
    return {{"id", ""},
            {"hold_class", hold_class},
            {"domain", domain},
            {"decision", "deny"},
            {"vault_action", nullptr},
            {"check_surface", ""},
            {"outcome", ""},
            {"at", at},
            {"source", "hold_decide"}};
}

// Writes the rows, the week's start and the held count in one update, so the digest reads a state
// that belongs together. A failed assertion here leaves this helper but not the calling test,
// which runs on and fails at its own checks.
void store(const Json& rows, double week_start, std::int64_t week_count) {
    ASSERT_TRUE(persist::try_save_state(persist::StateUpdates()
                                            .set(persist::state::HOLD_DECISIONS, rows)
                                            .set(persist::state::HELD_WEEK_START, week_start)
                                            .set(persist::state::HELD_COUNT_WEEK, week_count)
                                            .json())
                    .ok);
}

TEST(WeeklyDigest, CountsTheWeeksRowsByClassAndFallsBackToThemForTheHeldCount) {
    test::FakeClock clock(T);
    // Three days ago is within the seven-day week, so the stored start is still valid and is used
    // as it stands.
    const double start = T - 3 * 86400;
    // Newest first, as the log keeps them; the last one is from before the week.
    store(
        Json::array({row(T - 10, "money", "a.example"), row(T - 20, "", "b.example"),
                     row(T - 30, "network", "c.example"), row(start - 1, "money", "old.example")}),
        start, 0);

    const WeeklyDigest digest = weekly_digest();
    EXPECT_EQ(digest.held_this_week, 3) << "no held count: the week's rows";
    // Of the four rows, the one a second before the start is left out. The row with an empty class
    // counts as network, which makes 2 with c.example, and money has just 1 because old.example is
    // outside the week.
    EXPECT_EQ(digest.by_class, (std::map<std::string, std::int64_t>{{"money", 1}, {"network", 2}}));
    ASSERT_EQ(digest.recent.size(), 3u);
    EXPECT_EQ(digest.recent[0].domain, "a.example");
    EXPECT_EQ(digest.recent[2].domain, "c.example");
    EXPECT_EQ(digest.week_started_at, start);

    const Json body = digest.to_json();
    EXPECT_EQ(test::keys_of(body),
              (std::vector<std::string>{"ok", "held_this_week", "vault_held_count",
                                        "quiet_day_streak", "by_class", "line", "held_line",
                                        "next_unlock_line", "score", "recent", "week_started_at"}));
    EXPECT_EQ(body["ok"], true);
    EXPECT_EQ(body["by_class"], (Json{{"money", 1}, {"network", 2}}));
    // The empty class is filled in for counting alone: the row itself comes back as it was stored.
    EXPECT_EQ(body["recent"][1], row(T - 20, "", "b.example"));

    // The same rows are stored again with a held count of 5. The count can be higher than the
    // three rows in the week, and then it is the one shown.
    store(persist::get(persist::state::HOLD_DECISIONS), start, 5);
    EXPECT_EQ(weekly_digest().held_this_week, 5) << "a held count wins over the rows";
}

TEST(WeeklyDigest, KeepsTheNewestTwelveAndReadsAWeekThatRanOutAsTheLastSevenDays) {
    test::FakeClock clock(T);
    Json rows = Json::array();
    // The times fall from T - 100 to T - 114, newest first as in the stored log, so the front row
    // of the result must be the one at T - 100.
    for (int i = 0; i < 15; ++i) rows.push_back(row(T - 100 - i, "network", "n.example"));
    // This row is 5 seconds older than the seven-day window and shows that the window applies even
    // though the stored week began ten days ago.
    rows.push_back(row(T - HELD_WEEK_SECONDS - 5, "network", "gone.example"));
    // A start ten days back marks the week as run out, so its count of 4 must not be carried over
    // into the new window.
    store(rows, T - 10 * 86400, 4);

    const WeeklyDigest digest = weekly_digest();
    EXPECT_EQ(digest.week_started_at, T - HELD_WEEK_SECONDS);
    EXPECT_EQ(digest.held_this_week, 15) << "the stale week's count does not show";
    // The limit of twelve applies to the recent rows alone; the class count covers all 15 rows of
    // the week.
    EXPECT_EQ(digest.by_class.at("network"), 15);
    ASSERT_EQ(digest.recent.size(), DIGEST_RECENT_ROWS);
    EXPECT_EQ(digest.recent.front().at, T - 100);
}

}  // namespace
}  // namespace kiv::moment
