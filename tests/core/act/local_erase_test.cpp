// Erasure by scope over a fixture data folder: real state file, event store, trap memory, list
// manager and memory files. Each scope clears what its row says and nothing else, and the list
// manager's own copies go with the files so nothing comes back.
#include "core/act/local_erase.h"

#include <gtest/gtest.h>

#include "core/persist/app_state.h"
#include "core/persist/event_store_support.h"
#include "core/sense/trap/trap_memory.h"
#include "core/trackers/lists/blocklist_files.h"
#include "platform/atomic_file.h"
#include "support/fake_clock.h"

namespace kiv::act {
namespace {

// Fills every store that an erase can touch, plus two state keys that must survive it, so a test
// can see both what went and what stayed. SetUp() can be called again within a test to fill them
// anew.
class LocalErase : public ::testing::Test {
protected:
    void SetUp() override {
        store_ = test::open_store(3650);
        ASSERT_TRUE(store_);
        lists_ = std::make_unique<trackers::BlocklistManager>(Json::object());
        store_->log_event("dns_block", "tracker.example", "tracker");
        // Waits until the logged event is stored, so an erase that follows has a row to find.
        store_->flush().get();
        persist::save_state(
            persist::StateUpdates()
                .set(persist::state::FEED_HIGHLIGHTS, Json::array({{{"line", "x"}}}))
                .set(persist::state::LAST_FEED_LINE, "a line")
                .set(persist::state::HOLD_DECISIONS, Json::array({{{"id", "h1"}}}))
                .set(persist::state::FAMILIAR_HOSTS, Json{{"shop.example", 2}})
                .set(persist::state::CHECK_MISSES, Json::array({{{"domain", "m.example"}}}))
                .set(persist::state::COMFORT_EASED_HOSTS, Json{{"eased.example", 1}})
                .set(persist::state::API_TOKEN_BOX, "f1:token")
                .json());
        ASSERT_TRUE(sense::forget_host("trap.example").ok());
        lists_->remember_cloak("cloak.example");
        lists_->remember_attack("attack.example");
    }
    void TearDown() override {
        // Runs even when SetUp() failed, hence the null check. After the table test the store was
        // already closed once, so close() has to accept a second call.
        if (store_) store_->close().get();
    }

    // A missing file reads as an empty object and an unreadable one as null. Both are empty(), so
    // the tests accept a memory file that was removed as well as one that was emptied.
    static Json file(const std::filesystem::path& path) {
        return parse_json(read_file(path).value_or("{}")).value_or(Json());
    }

    // Declared first so that it is destroyed last, after the store and the manager that run under
    // its time.
    test::FakeClock clock_{test::NOON};
    std::unique_ptr<persist::EventStore> store_;
    std::unique_ptr<trackers::BlocklistManager> lists_;
};

// The scope is trimmed and lowercased before it is matched, so "  History " comes back as
// "history". Holds and cloaks go only under "all"; learning covers familiar hosts, check misses,
// trap memory and attack memory.
TEST_F(LocalErase, EachScopeClearsItsOwnRowOfTheTable) {
    const struct {
        const char* scope;
        const char* normal;
        bool events, feed, holds, learning, cloaks;
    } cases[] = {
        {"  History ", "history", true, true, false, false, false},
        {"learning", "learning", false, false, false, true, false},
        {"ALL", "all", true, true, true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scope);
        if (&c != &cases[0]) SetUp();  // a fresh fixture on the same data folder
        const EraseResult result = erase_local_data(c.scope, store_.get(), lists_.get());
        ASSERT_TRUE(result.ok) << result.to_json().dump();
        EXPECT_EQ(result.scope, c.normal);
        EXPECT_EQ(result.when, "2025-12-21T12:00:00+00:00");
        // A count, compared only with zero: the "learning" case leaves its event behind, so "all"
        // can find more than the one row its own SetUp() logged.
        EXPECT_EQ(result.cleared.events > 0, c.events);
        EXPECT_EQ(store_->export_events(10).get().rows.empty(), c.events);
        EXPECT_EQ(result.cleared.feed, c.feed);
        const Json state = persist::load_state();
        EXPECT_EQ(state["feed_highlights"].empty(), c.feed);
        EXPECT_EQ(state["last_feed_line"] == "", c.feed);
        EXPECT_EQ(state["hold_decisions"].empty(), c.holds);
        EXPECT_EQ(result.cleared.learning, c.learning);
        EXPECT_EQ(state["familiar_hosts"].empty(), c.learning);
        EXPECT_EQ(state["check_misses"].empty(), c.learning);
        // Reads the other way round from its neighbours: erasing the learning makes the host no
        // longer forgotten.
        EXPECT_EQ(sense::is_forgotten("trap.example").value, !c.learning);
        EXPECT_EQ(lists_->attack_memory().empty(), c.learning);
        // The file is checked as well as the manager's memory, since either copy left behind could
        // restore the other.
        EXPECT_EQ(file(trackers::attack_remember_path()).empty(), c.learning);
        EXPECT_EQ(result.cleared.cloaked, c.cloaks);
        EXPECT_EQ(lists_->cloak_memory().empty(), c.cloaks);
        EXPECT_EQ(file(trackers::cloaked_remember_path()).empty(), c.cloaks);
        // What no scope erases.
        EXPECT_EQ(state["comfort_eased_hosts"]["eased.example"], 1);
        EXPECT_EQ(state["api_token_box"], "f1:token");
        // Closed here because the next round's SetUp() opens a new store on the same folder.
        store_->close().get();
    }
}

// The manager's memory was the way an erase came undone: its next remembered host wrote every
// old row back.
TEST_F(LocalErase, TheNextRememberedHostDoesNotBringErasedRowsBack) {
    // The manager stays alive across the erase, so the hosts remembered next are written from
    // whatever its memory still holds.
    ASSERT_TRUE(erase_local_data("all", store_.get(), lists_.get()).ok);
    lists_->remember_cloak("fresh.example");
    lists_->remember_attack("fresh-attack.example");
    const Json cloaks = file(trackers::cloaked_remember_path());
    const Json attacks = file(trackers::attack_remember_path());
    EXPECT_FALSE(cloaks.contains("cloak.example")) << cloaks.dump();
    EXPECT_TRUE(cloaks.contains("fresh.example"));
    EXPECT_FALSE(attacks.contains("attack.example")) << attacks.dump();
    // A manager started on the erased files knows only the new rows.
    trackers::BlocklistManager restarted(Json::object());
    restarted.bind_kivset();
    EXPECT_FALSE(restarted.cloak_memory().contains("cloak.example"));
}

TEST_F(LocalErase, ABadScopeChangesNothing) {
    const EraseResult result = erase_local_data("everything", store_.get(), lists_.get());
    EXPECT_FALSE(result.ok);
    // A refused scope answers with the error alone, without a `cleared` part that could be read as
    // a result.
    EXPECT_EQ(result.to_json(), Json({{"ok", false}, {"error", "bad_scope"}}));
    EXPECT_EQ(store_->export_events(10).get().rows.size(), 1u);
    EXPECT_FALSE(persist::load_state()["feed_highlights"].empty());
    EXPECT_FALSE(lists_->cloak_memory().empty());
}

TEST_F(LocalErase, AnEmptyFeedIsReportedAsNothingClearedExceptUnderAll) {
    // Overwrites the feed that SetUp() saved, so both calls below start with nothing to clear.
    // "history" reports whether there was a feed, while "all" reports true regardless.
    persist::save_state(persist::StateUpdates()
                            .set(persist::state::FEED_HIGHLIGHTS, Json::array())
                            .set(persist::state::LAST_FEED_LINE, "")
                            .json());
    EXPECT_FALSE(erase_local_data("history", store_.get(), lists_.get()).cleared.feed);
    EXPECT_TRUE(erase_local_data("all", store_.get(), lists_.get()).cleared.feed);
}

// A memory file that cannot be written is reported, not taken as erased.
TEST_F(LocalErase, AMemoryFileThatStaysIsReported) {
    const std::filesystem::path cloaks = trackers::cloaked_remember_path();
    std::filesystem::remove(cloaks);
    // A folder with something in it now stands at the file's path, so it can be neither replaced
    // by a file nor removed by a plain delete.
    std::filesystem::create_directories(cloaks / "not-a-file");
    // No manager is passed, so the erase has to work on the memory files alone.
    const EraseResult result = erase_local_data("all", store_.get(), nullptr);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, "erase_incomplete");
    EXPECT_EQ(result.failed, std::vector<std::string>{"cloaked_remember"});
    EXPECT_FALSE(result.cleared.cloaked);
    // One failed file does not stop the rest: the learning is still cleared and only the cloak
    // file is named in `failed`.
    EXPECT_TRUE(result.cleared.learning);
}

}  // namespace
}  // namespace kiv::act
