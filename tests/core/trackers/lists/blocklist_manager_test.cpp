/*
 * Checks a blocklist manager through its public calls and through the files it leaves behind. Most
 * tests feed it lists with the replace calls or by writing local files, then run a rebuild or a
 * finished load, and compare three views: the verdict of is_blocked, the compact set bound in
 * memory, and the set read back from disk. Where survival matters, a second manager is built on
 * the same files after the first is gone. The paths and the persisted state are shared by managers
 * in the process, so the order of writing files and constructing managers is part of each test.
 */
#include "core/trackers/lists/blocklist_manager.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/persist/app_state.h"
#include "core/trackers/hostset/kivset.h"
#include "core/trackers/lists/blocklist_files.h"
#include "core/trackers/lists/builtin_trackers.h"
#include "platform/atomic_file.h"
#include "support/log_capture.h"
#include "support/test_data.h"

namespace kiv::trackers {
namespace {
namespace fs = std::filesystem;

// Opening the stream replaces any earlier content, and the temporary stream closes at the end of
// the statement, so a manager can read the whole text once this returns. The directories come
// first because ofstream does not create them.
void write(const fs::path& path, std::string_view text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// Numbering starts at zero: names("t", 3) gives t0.example, t1.example and t2.example, so the last
// host of a list of 2000 is t1999.example. A count of zero gives an empty list.
std::vector<std::string> names(const std::string& prefix, int count) {
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) out.push_back(fmt::format("{}{}.example", prefix, i));
    return out;
}

TEST(BlocklistManager, StartsWithTheBuiltInTrackersAndCountsWithoutTheAdSet) {
    // Two hosts are expected from these three lines: the comment line is skipped, and the capitals
    // and trailing dot do not stop the second from counting. No finish_load follows, so the miner
    // count must not depend on it.
    write(crypto_miners_path(), "pool1.example\nPOOL2.example.\n# comment\n");
    BlocklistManager manager(Json::object());
    EXPECT_EQ(manager.get_stats().tracker_domains, BUILTIN_TRACKER_HOSTS.size());
    EXPECT_EQ(manager.is_blocked("www.google-analytics.com"), BlockVerdict::block("tracker"));

    std::vector<std::string> trackers = names("t", 60);
    const std::vector<std::string> ads = names("a", 40);
    // The 40 ad hosts go into the tracker list as well as the ad list, so the tracker count below
    // is 60 + 40 = 100.
    trackers.insert(trackers.end(), ads.begin(), ads.end());
    manager.replace_tracker_sets(trackers, ads);
    manager.replace_malware_set(names("m", 5));
    for (const char* rule : {"r1.example", "r2.example", "r3.example"})
        ASSERT_TRUE(manager.add_custom_rule(rule).ok);

    const BlocklistStats stats = manager.get_stats();
    EXPECT_EQ(stats.tracker_domains, 100u);
    EXPECT_EQ(stats.ad_domains, 40u);
    EXPECT_EQ(stats.malware_domains, 5u);
    EXPECT_EQ(stats.miner_domains, 2u);
    EXPECT_EQ(stats.custom_rules, 3u);
    // 100 trackers + 5 malware + 2 miners + 3 custom rules = 110. Adding the 40 ad hosts again
    // would give 150.
    EXPECT_EQ(stats.total_domains, 110u);
    // Two list replacements and three added rules leave the generation at 2, so adding a rule does
    // not advance it.
    EXPECT_EQ(stats.generation, 2);
    EXPECT_TRUE(stats.tracker_ok && stats.malware_ok);
    const Json json = stats.to_json();
    // The first and last keys are checked because the JSON must keep the order of insertion;
    // sorted keys would put desktop_alerts_for ahead of tracker_domains.
    EXPECT_EQ(json.begin().key(), "tracker_domains");
    EXPECT_EQ(json["desktop_alerts_for"], Json::array({"malware", "miner", "anomaly"}));
    EXPECT_EQ(json["hide_sensors_on_check"], true);
    EXPECT_EQ(std::prev(json.end()).key(), "hide_sensors_on_check");
}

TEST(BlocklistManager, SwitchesAndTheListMode) {
    test::LogCapture log;
    BlocklistManager manager(Json{{"categories", {{"malware_c2", false}}}});
    EXPECT_FALSE(manager.get_stats().malware_c2_enabled);
    EXPECT_TRUE(manager.anomaly_detection_enabled());
    EXPECT_TRUE(manager.toggle_category("anomaly_detection", false));
    EXPECT_FALSE(manager.anomaly_detection_enabled());
    // This name appears as a key in the stats JSON, but it is not a category that can be switched,
    // so it is refused just like an unknown name.
    EXPECT_FALSE(manager.toggle_category("hide_sensors_on_check", true));
    EXPECT_FALSE(manager.toggle_category("anything", true));
    EXPECT_TRUE(log.contains("Category 'anomaly_detection' set to disabled"));

    int reloads = 0;
    manager.set_tracker_reload([&] { ++reloads; });
    EXPECT_FALSE(manager.apply_pending_reload());
    // Turning ads on moves the mode from fast to deep and leaves a reload pending. The callback
    // runs only when apply_pending_reload is called, and that call uses up the request, so the
    // second one returns false.
    EXPECT_TRUE(manager.toggle_category("block_ads", true));
    EXPECT_EQ(manager.blocklist_mode(), "deep");
    EXPECT_TRUE(manager.apply_pending_reload());
    EXPECT_FALSE(manager.apply_pending_reload());
    EXPECT_TRUE(manager.set_blocklist_mode(" DEEP "));  // no change, no reload
    EXPECT_FALSE(manager.apply_pending_reload());
    EXPECT_EQ(reloads, 1);
    EXPECT_FALSE(manager.set_blocklist_mode("turbo"));
    EXPECT_TRUE(log.contains("Blocklist mode fast → deep"));
    EXPECT_EQ(persist::get(persist::state::BLOCKLIST_MODE), "deep");

    // The mode outlives the manager through the state file; the switches do not.
    BlocklistManager next(Json{{"blocklist_mode", "fast"}});
    // The config passed to this manager says fast, yet the persisted deep wins.
    EXPECT_EQ(next.blocklist_mode(), "deep");
    EXPECT_TRUE(next.get_stats().malware_c2_enabled);
    EXPECT_TRUE(next.set_blocklist_mode(""));
    EXPECT_EQ(next.blocklist_mode(), "fast");
}

TEST(BlocklistManager, SourceStatus) {
    BlocklistManager manager(Json::object());
    manager.note_feed("off", false);
    manager.note_feed("on", true);
    struct Case {
        const char* key;
        std::int64_t count;
        double last_ok;
        const char* status;
    };
    // With hosts loaded, a source is active unless its feed was noted false and it has no last
    // success time, which makes it stale. With no hosts it is failed, except that a feed noted
    // false is again stale. A key that was never noted behaves like one noted true in these cases.
    const Case cases[] = {
        {"missing", 10, 0, "active"}, {"off", 10, 0, "stale"}, {"off", 10, 1700000000, "active"},
        {"on", 0, 0, "failed"},       {"off", 0, 0, "stale"},  {"missing", 0, 0, "failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(manager.source_status(c.key, c.count, c.last_ok), c.status);
    }
}

TEST(BlocklistManager, RebuildLeavesOutApprovalsAndLoginHostsAndSavesTheSet) {
    BlocklistManager manager(Json::object());
    manager.replace_tracker_sets(
        {"tracker.example", "cdn.shop.example", "login.yahoo.com", "x.login.yahoo.com"}, {});
    // The approval is for the parent name, and it must also keep the listed cdn.shop.example out
    // of the rebuilt set.
    ASSERT_TRUE(manager.approve_site("shop.example").ok);
    ASSERT_TRUE(manager.add_custom_rule("rule.example").ok);
    manager.rebuild_kivset();

    EXPECT_TRUE(manager.compact_set_blocks("tracker.example"));
    EXPECT_TRUE(manager.compact_set_blocks("rule.example"));
    EXPECT_FALSE(manager.compact_set_blocks("cdn.shop.example"));  // under an approval
    EXPECT_FALSE(manager.compact_set_blocks("login.yahoo.com"));   // login hosts by exact name
    EXPECT_TRUE(manager.compact_set_blocks("x.login.yahoo.com"));
    EXPECT_FALSE(manager.compact_set_blocks("google-analytics.com"));  // the fall-back set is gone
    EXPECT_EQ(read_file(edit_log_path()).value_or("<missing>"), "");
    const auto saved = load_bytes(compact_path());
    ASSERT_TRUE(saved.has_value());
    // The three entries are tracker.example, rule.example and x.login.yahoo.com; the approved host
    // and the exact login host were left out before saving.
    EXPECT_EQ(saved->size(), 3u);

    manager.rebuild_kivset(false);  // bound, not saved
    ASSERT_TRUE(manager.add_custom_rule("later.example").ok);
    // load_bytes reads the compact file alone. A rule added after the rebuild must not rewrite
    // that file, so it still holds three entries.
    EXPECT_EQ(load_bytes(compact_path())->size(), 3u);
}

TEST(BlocklistManager, BindsTheSavedSetWithItsEdits) {
    {
        BlocklistManager manager(Json::object());
        manager.replace_tracker_sets({"tracker.example", "gone.example"}, {});
        manager.rebuild_kivset();
        // Both edits come after the save, so the file still lists gone.example and lacks
        // rule.example. The next manager has to apply the edits on top of the file to answer
        // correctly.
        ASSERT_TRUE(manager.approve_site("gone.example").ok);
        ASSERT_TRUE(manager.add_custom_rule("rule.example").ok);
    }
    BlocklistManager manager(Json::object());
    // A subdomain is blocked through the entry of its parent.
    EXPECT_TRUE(manager.compact_set_blocks("a.tracker.example"));
    EXPECT_TRUE(manager.compact_set_blocks("rule.example"));
    EXPECT_FALSE(manager.compact_set_blocks("gone.example"));
    // The lists themselves are not on disk here: the compact set alone knows tracker.example.
    EXPECT_EQ(manager.is_blocked("tracker.example"), BlockVerdict::block("tracker"));

    // bind_kivset again after another process wrote a new file.
    Kivset other(std::vector<std::uint64_t>{host_hash("fresh.example")});
    ASSERT_TRUE(other.save().ok());
    // With the log emptied, rule.example can no longer come from an old edit, so the last check
    // shows that the manager lays its own rules over the newly bound file.
    ASSERT_TRUE(truncate_edit_log().ok());
    manager.bind_kivset();
    EXPECT_TRUE(manager.compact_set_blocks("fresh.example"));
    EXPECT_FALSE(manager.compact_set_blocks("tracker.example"));
    EXPECT_TRUE(manager.compact_set_blocks("rule.example"));  // custom rules are laid over it
}

// Rebuilds run outside the change lock: whatever the interleaving, a rule added meanwhile ends
// up in the bound set and, after a restart, in the set read back from disk.
TEST(BlocklistManager, RulesAddedDuringRebuildsAreKept) {
    std::vector<std::string> rules;
    {
        BlocklistManager manager(Json::object());
        // The large list makes each rebuild slow enough for rules to be added while it is running.
        manager.replace_tracker_sets(names("t", 200000), {});
        std::atomic<bool> started{false}, done{false};
        std::thread rebuilds([&] {
            started = true;
            for (int i = 0; i < 3; ++i) manager.rebuild_kivset(true);
            done = true;
        });
        // Waits for the rebuild thread to run, so the additions do not all finish before the first
        // rebuild begins.
        while (!started) {
        }
        // Keeps adding until the rebuilds are over and at least 20 rules exist: if they end at i =
        // 7, the loop still goes on to rule19.example.
        for (int i = 0; !done || i < 20; ++i) {
            rules.push_back(fmt::format("rule{}.example", i));
            ASSERT_TRUE(manager.add_custom_rule(rules.back()).ok);
        }
        rebuilds.join();
        for (const std::string& rule : rules) EXPECT_TRUE(manager.compact_set_blocks(rule)) << rule;
    }
    BlocklistManager manager(Json::object());
    // The first manager has been destroyed, so these answers come from what it left on disk. The
    // x. prefix checks that restored rules still cover subdomains.
    for (const std::string& rule : rules)
        EXPECT_TRUE(manager.compact_set_blocks("x." + rule)) << rule;
    EXPECT_TRUE(manager.compact_set_blocks("t199999.example"));
}

// The edit log is written after the change lock is released: however concurrent changes of the
// same names interleave with each other and with saved rebuilds, the set read back from disk
// (the saved file and the log) ends as the bound one.
TEST(BlocklistManager, ConcurrentEditsOfOneNameLeaveTheLatestOnDisk) {
    BlocklistManager manager(Json::object());
    manager.replace_tracker_sets(names("t", 2000), {});
    const std::vector<std::string> flipped = names("flip", 6);
    std::vector<std::thread> threads;
    threads.emplace_back([&] {
        for (int round = 0; round < 15; ++round) {
            // Results are ignored here and in the removing thread, because whether a name is
            // present at that moment depends on the interleaving.
            for (const std::string& name : flipped) manager.add_custom_rule(name);
        }
    });
    threads.emplace_back([&] {
        for (int round = 0; round < 15; ++round) {
            for (const std::string& name : flipped) manager.remove_custom_rule(name);
        }
    });
    threads.emplace_back([&] {
        for (int round = 0; round < 4; ++round) manager.rebuild_kivset(true);
    });
    for (auto& thread : threads) thread.join();

    // Which thread wins for a name is not fixed, so the final rule list serves as the reference:
    // the bound set and the set on disk must both agree with it, whether the name ended up added
    // or removed. All threads must be joined before this is read.
    const std::vector<std::string> rules = manager.get_custom_rules();
    const Kivset on_disk = load_best();
    for (const std::string& name : flipped) {
        SCOPED_TRACE(name);
        const bool ruled = std::find(rules.begin(), rules.end(), name) != rules.end();
        EXPECT_EQ(manager.compact_set_blocks(name), ruled);
        EXPECT_EQ(on_disk.host_blocked(name), ruled);
    }
    EXPECT_TRUE(on_disk.host_blocked("t1999.example"));
}

TEST(BlocklistManager, FinishLoadReadsTheLocalFiles) {
    test::LogCapture log;
    BlocklistManager manager(Json::object());
    // The files are written after the manager is constructed, so finish_load itself has to pick
    // them up.
    write(crypto_miners_path(), "pool.example\n");
    // Two of these four lines are hosts: the comment and the line with spaces are dropped, and
    // Shady2.Example. is stored in lower case without its dot. The log message below counts the
    // same two.
    write(privacy_shield_path(), "# extra\nshady.example\nnot a host\nShady2.Example.\n");
    write(custom_rules_path(), "# Custom block rules - managed via dashboard\nfromfile.example\n");
    manager.replace_malware_set({"bad.example"});
    manager.finish_load();

    EXPECT_EQ(manager.is_blocked("a.pool.example"), BlockVerdict::block("miner"));
    EXPECT_EQ(manager.is_blocked("shady2.example"), BlockVerdict::block("tracker"));
    EXPECT_EQ(manager.get_custom_rules(), (std::vector<std::string>{"fromfile.example"}));
    EXPECT_TRUE(manager.compact_set_blocks("shady.example"));
    EXPECT_TRUE(manager.compact_set_blocks("bad.example"));
    EXPECT_TRUE(log.contains("Loaded 1 cryptominer / mining-pool hosts"));
    EXPECT_TRUE(log.contains("Privacy shield added 2 ad/tracker/shady hosts"));
    // No tracker load has run, so the lists are not healthy.
    EXPECT_TRUE(manager.get_stats().load_failed);
    EXPECT_FALSE(manager.lists_healthy());
    // The malware list given earlier still counts, so a tracker load and another finish_load are
    // enough to make the lists healthy.
    manager.replace_tracker_sets({"t.example"}, {});
    manager.finish_load();
    EXPECT_TRUE(manager.lists_healthy());
}

// A saved compact set outlives loads that failed or never ran: the finished load binds it with
// the lists laid over it and leaves the file alone. Loads that all succeeded replace it.
TEST(BlocklistManager, OnlyASuccessfulLoadReplacesTheSavedCompactSet) {
    const std::vector<std::string> saved_names = names("saved", 3000);
    const struct {
        const char* name;
        std::function<void(BlocklistManager&)> load;
        bool replaces;
    } cases[] = {
        {"no source loaded", [](BlocklistManager&) {}, false},
        {"the malware feed failed",
         [](BlocklistManager& m) {
             m.replace_tracker_sets({"fresh.example"}, {});
             // An empty malware list stands for a failed feed, which is enough to keep the saved
             // set even though the trackers loaded.
             m.replace_malware_set({});
         },
         false},
        {"every source loaded",
         [](BlocklistManager& m) {
             m.replace_tracker_sets({"fresh.example"}, {});
             m.replace_malware_set({"bad.example"});
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the saved set, rules and other files of the previous case; this must happen
        // before the new set is saved and the manager is constructed.
        fs::remove_all(test::data_dir());
        ASSERT_TRUE(build_from_hosts(saved_names).save().ok());
        const std::string before = read_file(compact_path()).value_or("<missing>");
        // The file is a header followed by 8 bytes per host, one 64-bit hash each: 3000 hosts take
        // 24000 bytes after the header.
        ASSERT_EQ(before.size(), KIVSET_HEADER_SIZE + 8 * saved_names.size());
        BlocklistManager manager(Json::object());
        write(custom_rules_path(), "# Custom block rules - managed via dashboard\nrule.example\n");
        c.load(manager);
        manager.finish_load();

        EXPECT_EQ(manager.compact_set_blocks("a.saved17.example"), !c.replaces);
        // If the old set is kept, a host known only to it is still reported as a tracker; after a
        // replacement the verdict is the default one.
        EXPECT_EQ(manager.is_blocked("saved2999.example"),
                  c.replaces ? BlockVerdict{} : BlockVerdict::block("tracker"));
        EXPECT_TRUE(manager.compact_set_blocks("rule.example"));
        // The lists that did load join the kept set.
        EXPECT_EQ(manager.compact_set_blocks("fresh.example"),
                  std::string(c.name) != "no source loaded");
        const std::string after = read_file(compact_path()).value_or("<missing>");
        if (c.replaces) {
            const auto saved = load_bytes(compact_path());
            ASSERT_TRUE(saved.has_value());
            EXPECT_TRUE(saved->host_blocked("fresh.example"));
            EXPECT_FALSE(saved->host_blocked("saved17.example"));
        } else {
            // Whole file contents are compared, so any rewrite that changes a byte shows up.
            // Comparing inside EXPECT_TRUE keeps the binary data out of the failure output.
            EXPECT_TRUE(after == before) << "the saved set was rewritten";
        }
    }
}

TEST(BlocklistManager, WalksTrackerAndAdHostsInTheOrderGiven) {
    BlocklistManager manager(Json::object());
    manager.replace_tracker_sets({"b.example", "a.example", "both.example"},
                                 {"both.example", "onlyad.example"});
    manager.replace_malware_set({"bad.example"});
    std::vector<std::string> walked;
    manager.walk_tracker_hosts([&](std::string_view host) {
        walked.emplace_back(host);
        // Returning false lets the walk go on to the next host.
        return false;
    });
    // Tracker hosts come first in the given order, not sorted, followed by the ad hosts not
    // already seen. both.example is visited once, and the malware host is not visited.
    EXPECT_EQ(walked, (std::vector<std::string>{"b.example", "a.example", "both.example",
                                                "onlyad.example"}));
}

}  // namespace
}  // namespace kiv::trackers
