/*
 * Exercises the cloak and attack memories of BlocklistManager: timed rows kept in memory and in
 * JSON files, beside the longer-lived host sets that the same calls add to. A name can therefore
 * stay blocked after its row has expired, until the set holding it is rebuilt or replaced. Most
 * tests move a fake clock to the exact second of expiry, and some make a second manager on the
 * same files to stand for a restart. The last two run threads against one manager, checking what
 * readers see and what ends up on disk.
 */
#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/trackers/hostset/kivset.h"
#include "core/trackers/lists/blocklist_files.h"
#include "core/trackers/lists/blocklist_manager.h"
#include "platform/atomic_file.h"
#include "support/fake_clock.h"
#include "support/test_data.h"

namespace kiv::trackers {
namespace {
namespace fs = std::filesystem;

// In seconds, the unit of the fake clock and of the expiry times in the files.
constexpr double DAY = 86400;

TEST(CloakMemory, ExpiresAfterSevenDaysAndARebuildDropsIt) {
    test::FakeClock clock(1000);
    BlocklistManager manager(Json::object());
    // The capitals and the trailing dot are folded away before storing, so the row, the file and
    // the log all carry the same key.
    manager.remember_cloak("Cloaked.Shop.Example.", "ads");
    EXPECT_EQ(manager.is_blocked("x.cloaked.shop.example"), BlockVerdict::block("ads"));
    // The expiry is 1000 + 7 * 86400 = 605800. The text is compared exactly, so a change in layout
    // or number format fails here.
    EXPECT_EQ(read_file(cloaked_remember_path()).value_or(""),
              "{\n  \"cloaked.shop.example\": {\n    \"until\": 605800.0,\n    \"category\": "
              "\"ads\"\n  }\n}");
    EXPECT_EQ(read_file(edit_log_path()).value_or(""), "+ cloaked.shop.example\n");

    // One second before the expiry the row still answers with its own category "ads". At 605800
    // exactly it counts as spent, and the answer changes to the "tracker" of the compact set.
    clock.advance(7 * DAY - 1);
    EXPECT_EQ(manager.is_blocked("cloaked.shop.example"), BlockVerdict::block("ads"));
    clock.advance(1);
    // The row is spent; until the next rebuild the compact set still holds the name.
    EXPECT_EQ(manager.is_blocked("cloaked.shop.example"), BlockVerdict::block("tracker"));
    // The rebuild leaves out names whose row is spent, which is what finally lets the host
    // through.
    manager.rebuild_kivset();
    EXPECT_EQ(manager.is_blocked("cloaked.shop.example"), BlockVerdict{});
    EXPECT_FALSE(manager.compact_set_blocks("cloaked.shop.example"));
}

// A cloak that outside input named lives only its own short time: its row ends then, it never
// enters the compact set (which would outlive it) and its file row reads as any other.
TEST(CloakMemory, AShortLifeEndsWithItsRow) {
    test::FakeClock clock(1000);
    {
        // The inner scope destroys this manager before the next one is made, so the second can
        // know the rows only from the files.
        BlocklistManager manager(Json::object());
        manager.remember_cloak("page.example", "tracker", 3600);
        manager.remember_cloak("long.example");
        // A shorter life never cuts an existing longer one: the row stays at 1000 + 7 * DAY
        // instead of dropping to 4600.
        manager.remember_cloak("long.example", "tracker", 3600);  // keeps its seven days
        EXPECT_EQ(manager.cloak_memory().at("page.example"), (CloakRow{4600, "tracker"}));
        EXPECT_EQ(manager.cloak_memory().at("long.example"), (CloakRow{1000 + 7 * DAY, "tracker"}));
        // Only the seven-day cloak is logged, and once although it was remembered twice. A logged
        // page.example would be replayed into the compact set and outlive its hour.
        EXPECT_EQ(read_file(edit_log_path()).value_or(""), "+ long.example\n");
        EXPECT_EQ(manager.is_blocked("page.example"), BlockVerdict::block("tracker"));
    }
    const auto text = read_file(cloaked_remember_path());
    ASSERT_TRUE(text);
    EXPECT_EQ(parse_cloak_file(*text, 1000).at("page.example"), (CloakRow{4600, "tracker"}));

    BlocklistManager manager(Json::object());  // a restart reads it back
    EXPECT_EQ(manager.is_blocked("page.example"), BlockVerdict::block("tracker"));
    // The clock now reads 4600, the very expiry of page.example, while long.example has days left.
    clock.advance(3600);
    EXPECT_EQ(manager.is_blocked("page.example"), BlockVerdict{});
    EXPECT_FALSE(manager.compact_set_blocks("page.example"));
    EXPECT_EQ(manager.is_blocked("long.example"), BlockVerdict::block("tracker"));
}

TEST(CloakMemory, LeavesLoginHostsAndApprovedNamesAlone) {
    test::FakeClock clock(1000);
    BlocklistManager manager(Json::object());
    // The approval has to stand before the cloaks are reported, since it is what makes
    // remember_cloak pass over shop.example.
    ASSERT_TRUE(manager.approve_site("shop.example").ok);
    manager.remember_cloak("x.login.live.com");
    manager.remember_cloak("shop.example");
    manager.remember_cloak("cdn.shop.example",
                           "");  // under an approval: remembered, still let through
    manager.remember_cloak("");
    // Of the four calls only the subdomain leaves a row, its empty category stored as "tracker".
    // Approval of the parent name then outranks that row in is_blocked.
    const auto rows = manager.cloak_memory();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows.at("cdn.shop.example"), (CloakRow{1000 + 7 * DAY, "tracker"}));
    EXPECT_EQ(manager.is_blocked("cdn.shop.example"), BlockVerdict{});
}

TEST(AttackMemory, ExpiresAfterThirtyDaysWhileItsSetAdditionLastsUntilTheSetIsReplaced) {
    test::FakeClock clock(1000);
    BlocklistManager manager(Json::object());
    // The category is lowercased, and one that does not fit an attack, such as "ad", is stored as
    // "malware". The category also decides which set receives the host: the miner set for the
    // first, the malware set for the second.
    manager.remember_attack("Bad.Example", "Miner");
    manager.remember_attack("worse.example", "ad");
    EXPECT_EQ(manager.attack_memory().at("bad.example"), (AttackRow{1000 + 30 * DAY, "miner"}));
    EXPECT_EQ(manager.attack_memory().at("worse.example").category, "malware");
    // Subdomains are caught by the set addition, since the row itself matches only the exact name.
    EXPECT_EQ(manager.is_blocked("sub.bad.example"), BlockVerdict::block("miner"));
    EXPECT_EQ(manager.is_blocked("sub.worse.example"), BlockVerdict::block("malware"));
    EXPECT_EQ(manager.attack_count(), 2u);
    EXPECT_EQ(read_file(attack_remember_path()).value_or(""),
              "{\n  \"bad.example\": [\n    2593000.0,\n    \"miner\"\n  ],\n"
              "  \"worse.example\": [\n    2593000.0,\n    \"malware\"\n  ]\n}");

    clock.advance(30 * DAY);
    // attack_count leaves out spent rows although they are still held, as the result of
    // clear_attacks shows below.
    EXPECT_EQ(manager.attack_count(), 0u);
    EXPECT_EQ(manager.is_blocked("bad.example"),
              BlockVerdict::block("miner"));  // through the miner set
    // Each call replaces one set as a whole, dropping the host that remember_attack had added to
    // it. With the rows spent as well, nothing blocks either name any more.
    manager.load_miner_list();
    manager.replace_malware_set({"other.example"});
    EXPECT_EQ(manager.is_blocked("bad.example"), BlockVerdict{});
    EXPECT_EQ(manager.is_blocked("worse.example"), BlockVerdict{});
    EXPECT_EQ(manager.clear_attacks(), 2u);  // spent rows count too
    EXPECT_TRUE(manager.attack_memory().empty());
}

TEST(Memories, SurviveARestartWhileTheirRowsLive) {
    test::FakeClock clock(1000);
    {
        BlocklistManager manager(Json::object());
        manager.remember_cloak("cloak.example", "miner");
        manager.remember_attack("attack.example");
        clock.advance(DAY);
        manager.remember_cloak("later.example");
    }
    // The clock reaches 1000 + 7 * DAY, the expiry of cloak.example. The row of later.example was
    // made one day on and has a day left, and the attack row has 23.
    clock.advance(6 * DAY);  // the first cloak is spent, the later one lives
    BlocklistManager manager(Json::object());
    EXPECT_EQ(manager.cloak_memory().size(), 1u);
    EXPECT_EQ(manager.is_blocked("x.later.example"), BlockVerdict::block("tracker"));
    EXPECT_EQ(manager.attack_count(), 1u);
    EXPECT_EQ(manager.is_blocked("attack.example"), BlockVerdict::block("malware"));
    // After a restart the attack row holds the exact name only.
    EXPECT_EQ(manager.is_blocked("x.attack.example"), BlockVerdict{});
    // The edit log still carries both cloaks into the compact set until the next rebuild.
    EXPECT_TRUE(manager.compact_set_blocks("cloak.example"));
    manager.rebuild_kivset();
    EXPECT_FALSE(manager.compact_set_blocks("cloak.example"));
    EXPECT_TRUE(manager.compact_set_blocks("later.example"));
}

TEST(Memories, HoldAtMostTwoThousandRows) {
    test::FakeClock clock(1000);
    // The plain stream below does not create folders, so this one must exist first.
    fs::create_directories(blocklists_dir());
    Json rows = Json::object();
    // Expiries run from 5000 to 6999, all ahead of the clock at 1000, so every row loads as live
    // and h0.example is the one that expires soonest.
    for (int i = 0; i < 2000; ++i)
        rows[fmt::format("h{}.example", i)] = Json::array({5000.0 + i, "malware"});
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // manager reads it.
    std::ofstream(attack_remember_path()) << rows.dump();

    BlocklistManager manager(Json::object());
    ASSERT_EQ(manager.attack_count(), 2000u);
    manager.remember_attack("h7.example");  // renewing a row drops no other
    EXPECT_EQ(manager.attack_count(), 2000u);
    EXPECT_EQ(manager.attack_memory().count("h0.example"), 1u);
    // A new host at the limit pushes out one row: h0.example with expiry 5000, while the newcomer
    // gets 1000 + 30 * DAY.
    manager.remember_attack("new.example");  // the row that expires soonest goes
    EXPECT_EQ(manager.attack_count(), 2000u);
    EXPECT_EQ(manager.attack_memory().count("h0.example"), 0u);
    EXPECT_EQ(manager.attack_memory().count("new.example"), 1u);
}

// Readers on other threads always see whole sets while writers publish new ones.
TEST(Memories, ReadersSeeWholeSetsWhileChangesArePublished) {
    BlocklistManager manager(Json::object());
    // The steady name stands first and t1999.example last of the starting names, and both stay in
    // every later list, so a reader that misses either has seen an unfinished set.
    std::vector<std::string> trackers = {"steady.example"};
    for (int i = 0; i < 2000; ++i) trackers.push_back(fmt::format("t{}.example", i));
    manager.replace_tracker_sets(trackers, {});

    // Shared between the readers and this thread without a lock, so both must be atomic.
    std::atomic<bool> done{false};
    std::atomic<int> wrong{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r) {
        readers.emplace_back([&] {
            while (!done.load()) {
                if (manager.is_blocked("x.steady.example") != BlockVerdict::block("tracker"))
                    ++wrong;
                if (manager.is_blocked("t1999.example") != BlockVerdict::block("tracker")) ++wrong;
                manager.get_stats();
            }
        });
    }
    // Every round publishes a whole new tracker list plus one attack and one cloak, and rounds 0,
    // 10, 20 and 30 also rebuild the compact set under the readers.
    for (int round = 0; round < 40; ++round) {
        trackers.push_back(fmt::format("round{}.example", round));
        manager.replace_tracker_sets(trackers, {});
        manager.remember_attack(fmt::format("attack{}.example", round));
        manager.remember_cloak(fmt::format("cloak{}.example", round));
        if (round % 10 == 0) manager.rebuild_kivset(false);
    }
    // Must come before the joins, because the readers loop until they see it.
    done = true;
    for (auto& reader : readers) reader.join();
    EXPECT_EQ(wrong.load(), 0);
    // The additions of the last round must be in what was published last, the attack for its
    // subdomains too.
    EXPECT_EQ(manager.is_blocked("a.attack39.example"), BlockVerdict::block("malware"));
    EXPECT_EQ(manager.is_blocked("cloak39.example"), BlockVerdict::block("tracker"));
}

// The memory files are written after the change lock is released: whatever order concurrent
// changes reach the disk in, each file ends with the latest state, and the edit log holds every
// remembered cloak.
TEST(Memories, ConcurrentChangesLeaveTheLatestStateOnDisk) {
    test::FakeClock clock(1000);
    BlocklistManager manager(Json::object());
    std::vector<std::thread> threads;
    // Four threads with twelve hosts each give 48 distinct names, so a lost update shows as a
    // smaller count. The thread number is captured by value because the loop variable goes on
    // changing.
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&manager, t] {
            for (int i = 0; i < 12; ++i) {
                manager.remember_attack(fmt::format("attack{}-{}.example", t, i));
                manager.remember_cloak(fmt::format("cloak{}-{}.example", t, i));
            }
        });
    }
    for (auto& thread : threads) thread.join();

    ASSERT_EQ(manager.attack_memory().size(), 48u);
    ASSERT_EQ(manager.cloak_memory().size(), 48u);
    // Memory is rendered with the file's own formatter and compared whole, so a stale text that
    // landed last would show up as missing rows.
    EXPECT_EQ(read_file(attack_remember_path()), attack_file_text(manager.attack_memory()));
    EXPECT_EQ(read_file(cloaked_remember_path()), cloak_file_text(manager.cloak_memory()));
    // Replaying into an empty set shows what the log alone holds, without help from the cloak
    // file.
    Kivset logged;
    replay_edit_log(logged);
    EXPECT_EQ(logged.size(), 48u);
    for (const auto& [host, row] : manager.cloak_memory()) EXPECT_TRUE(logged.host_blocked(host));
}

}  // namespace
}  // namespace kiv::trackers
