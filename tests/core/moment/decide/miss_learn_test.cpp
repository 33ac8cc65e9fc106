// The miss and quiet-fix memory over the real state file: the host forms, the counts, the caps
// and the answers.
#include "core/moment/decide/miss_learn.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>

#include "core/moment/score/habit_memory.h"
#include "core/persist/app_state.h"
#include "core/sense/trap/trap_memory.h"
#include "support/fake_clock.h"
#include "support/test_data.h"

namespace kiv::moment {
namespace {

// The dot matters: a name without one is refused, so a bare "h5" would never be counted.
std::string host_n(int i) { return "h" + std::to_string(i) + ".example"; }

TEST(MissLearn, AMissCountsTheHostWithoutWwwAndKeepsItsRowNewestFirst) {
    test::FakeClock clock;
    MissNote note;
    for (int i = 1; i <= 4; ++i) {
        note = note_check_miss(" WWW.Bank.Example. ", "money_pattern", "gift_rush", "hold");
        EXPECT_GE(habit_count("bank.example"), 4) << "familiar in the score from the first miss";
        clock.advance(1);
    }
    // The variable holds the answer of the last call, which is why its count is 4 and not 1.
    EXPECT_TRUE(note.ok);
    EXPECT_EQ(note.host, "bank.example");
    EXPECT_EQ(note.miss_count, 4);
    EXPECT_EQ(note.to_json(),
              (Json{{"ok", true}, {"host", "bank.example"}, {"miss_count", 4}, {"learned", true}}));
    // Lookups normalise the host as well, so the www form finds the count kept under the bare
    // name.
    EXPECT_EQ(familiar_count("www.bank.example"), 4);
    EXPECT_TRUE(is_familiar("bank.example"));
    EXPECT_FALSE(is_familiar("other.example"));

    // The count is shared per host, but the rows are not merged: four misses of one host leave
    // four rows. The newest carries the time one second back, because the loop moves the clock
    // once more after the last miss.
    const Json rows = persist::get(persist::state::CHECK_MISSES);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0], (Json{{"host", "bank.example"},
                             {"reason", "money_pattern"},
                             {"script_id", "gift_rush"},
                             {"band", "hold"},
                             {"action", "this_was_me"},
                             {"at", clock.now() - 1}}));
}

TEST(MissLearn, AMissForgetsTheHostInTheTrapMemory) {
    ASSERT_TRUE(note_check_miss("www.fine.example", "", "", "", "forget").ok);
    EXPECT_TRUE(sense::is_forgotten("fine.example").value);
    EXPECT_EQ(persist::get(persist::state::CHECK_MISSES)[0]["action"], "forget");
}

TEST(MissLearn, AMissStopsBeforeKeepingAnythingWhenTheTrapMemoryCannotForget) {
    // A folder where the memory's database belongs: it cannot be opened.
    std::filesystem::create_directories(test::data_dir() / "trap_memory.db");
    // Forgetting has to succeed before anything is written. If the counts or rows were stored
    // first, a failed call would leave a host familiar although the caller was told it went wrong.
    const MissNote note = note_check_miss("other.example");
    EXPECT_FALSE(note.ok);
    EXPECT_FALSE(note.error.empty());
    EXPECT_EQ(familiar_count("other.example"), 0);
    EXPECT_EQ(persist::get(persist::state::CHECK_MISSES), Json::array());
}

TEST(MissLearn, AHostlessOrDotlessMissIsRefusedAndChangesNothing) {
    for (const char* host : {"", "  ", "localhost", "www."}) {
        SCOPED_TRACE(host);
        const MissNote note = note_check_miss(host);
        EXPECT_EQ(note.to_json(), (Json{{"ok", false}, {"error", "need_host"}}));
        EXPECT_EQ(note_quiet_fix(host).error, "need_host");
    }
    // Both calls ran for four hosts, and the state still reads as its empty defaults, an object
    // for the counts and an array for the rows.
    EXPECT_EQ(persist::get(persist::state::FAMILIAR_HOSTS), Json::object());
    EXPECT_EQ(persist::get(persist::state::CHECK_MISSES), Json::array());
}

TEST(MissLearn, TheMissesKeep40AndCutTheirTexts) {
    test::FakeClock clock;
    const std::string long_reason(100, 'r');
    // h0 to h40 make 41 misses, one over the cap. The texts of 100, 50 and 30 characters are each
    // longer than the 80, 40 and 20 that are kept.
    for (int i = 0; i < 41; ++i) {
        note_check_miss(host_n(i), long_reason, std::string(50, 's'), std::string(30, 'b'),
                        "forget");
        clock.advance(1);
    }
    // Asking for far more than the cap makes the result show how many rows are stored, not how
    // many a reader gets by default.
    const std::vector<CheckMissRow> all = recent_misses(100);
    ASSERT_EQ(all.size(), 40u);
    EXPECT_EQ(all.front().host, "h40.example");
    EXPECT_EQ(all.back().host, "h1.example") << "the 41st miss drops the oldest";
    EXPECT_EQ(all.front().reason, std::string(80, 'r'));
    EXPECT_EQ(all.front().script_id.size(), 40u);
    EXPECT_EQ(all.front().band.size(), 20u);
    EXPECT_EQ(all.front().action, "forget");

    // {limit, rows}
    for (const auto& [limit, rows] : std::vector<std::pair<std::optional<int>, std::size_t>>{
             {std::nullopt, 8}, {0, 8}, {3, 3}, {-5, 1}, {100, 40}}) {
        // 999 stands for a missing limit in a failure message, so that it can be told from the
        // real 0.
        SCOPED_TRACE(limit.value_or(999));
        // No limit and 0 both mean 8 rows, a negative limit is raised to 1, and a limit above the
        // stored number gives the 40 there are.
        EXPECT_EQ(recent_misses(limit).size(), rows);
    }
}

TEST(MissLearn, The120MostCountedFamiliarHostsStayAndANewOneMayFallOutAtOnce) {
    Json familiar = Json::object();
    for (int i = 0; i < 120; ++i) familiar[host_n(i)] = 2;
    persist::patch(persist::state::FAMILIAR_HOSTS, familiar);
    // The new host enters with a count of 1 as number 121 and is trimmed in the same call. The
    // answer still reports that 1, although the stored count reads 0 afterwards.
    const MissNote note = note_check_miss("new.example");
    EXPECT_EQ(note.miss_count, 1);
    EXPECT_EQ(familiar_count("new.example"), 0) << "every other host counts more";
    EXPECT_EQ(persist::get(persist::state::FAMILIAR_HOSTS).size(), 120u);

    // A host that catches up with the others stays; among equal counts the stored order decides.
    familiar = Json::object();
    // 119 hosts at 2 and one at 1 fill the table to exactly 120. The miss lifts late.example from
    // 1 to 2, level with the rest, so the next newcomer with its 1 is the lowest and drops out.
    for (int i = 0; i < 119; ++i) familiar[host_n(i)] = 2;
    familiar["late.example"] = 1;
    persist::patch(persist::state::FAMILIAR_HOSTS, familiar);
    EXPECT_EQ(note_check_miss("late.example").miss_count, 2);
    note_check_miss("newer.example");
    const Json kept = persist::get(persist::state::FAMILIAR_HOSTS);
    EXPECT_EQ(kept.size(), 120u);
    EXPECT_EQ(kept["late.example"], 2);
    EXPECT_FALSE(kept.contains("newer.example"));
    EXPECT_EQ(kept.begin().key(), host_n(0)) << "the kept hosts keep their stored order";
}

TEST(MissLearn, QuietFixesKeep14DaysAndThe80Newest) {
    test::FakeClock clock;
    const MissNote first = note_quiet_fix("www.Stuck.Example.");
    // The answer to a quiet fix has no miss_count, unlike the answer to a miss.
    EXPECT_EQ(first.to_json(), (Json{{"ok", true}, {"host", "stuck.example"}, {"learned", true}}));
    EXPECT_EQ(familiar_count("stuck.example"), 1);
    EXPECT_GE(habit_count("stuck.example"), 4);

    // Fifteen days is one past the limit, so the old host is gone once the next fix has been
    // noted.
    clock.advance(15 * 86400.0);
    note_quiet_fix("fresh.example");
    EXPECT_FALSE(persist::get(persist::state::QUIET_FIX_HOSTS).contains("stuck.example"));
    EXPECT_EQ(familiar_count("stuck.example"), 1) << "the familiar count stays";

    for (int i = 0; i < 80; ++i) {
        // The clock moves before each fix, so every numbered host is newer than fresh.example and
        // the oldest of the 81 is never in doubt.
        clock.advance(1);
        note_quiet_fix(host_n(i));
    }
    const Json fixes = persist::get(persist::state::QUIET_FIX_HOSTS);
    EXPECT_EQ(fixes.size(), 80u);
    EXPECT_FALSE(fixes.contains("fresh.example")) << "the 81st host pushes out the oldest";
    // stuck.example, fresh.example and h0 to h79 make 82: hosts dropped from the fix list keep
    // their familiar count.
    EXPECT_EQ(persist::get(persist::state::FAMILIAR_HOSTS).size(), 82u)
        << "a quiet fix adds without trimming";
}

TEST(MissLearn, MissesAndFixesNotedAtTheSameTimeAllSurvive) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // The thread number is captured by value, because the loop goes on changing its own copy
        // while the threads run.
        threads.emplace_back([t] {
            for (int i = 0; i < 10; ++i) {
                // Thread 0 takes hosts 0 to 9, thread 3 takes 30 to 39, so no two threads share a
                // name. The 40 misses just fit their cap, and 40 fixes and 80 familiar hosts stay
                // below theirs; a smaller number therefore means a lost write and not a trim.
                note_check_miss(host_n(t * 10 + i));
                note_quiet_fix("fix" + std::to_string(t * 10 + i) + ".example");
            }
        });
    }
    // The state is read after the joins, when no writer is left. A thread destroyed while still
    // joinable would end the whole program.
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(persist::get(persist::state::CHECK_MISSES).size(), 40u);
    EXPECT_EQ(persist::get(persist::state::QUIET_FIX_HOSTS).size(), 40u);
    EXPECT_EQ(persist::get(persist::state::FAMILIAR_HOSTS).size(), 80u);
}

}  // namespace
}  // namespace kiv::moment
