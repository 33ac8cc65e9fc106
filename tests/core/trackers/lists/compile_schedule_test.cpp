// The compile schedule under the fake clock and waits: the save temporaries it clears, when the
// deferred loop starts a child, and the watch that binds a compact.kivset replaced on disk.
#include "core/trackers/lists/compile_schedule.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "common/clock.h"
#include "core/trackers/hostset/kivset.h"
#include "core/trackers/lists/blocklist_files.h"
#include "core/trackers/lists/blocklist_manager.h"
#include "platform/atomic_file.h"
#include "support/fake_clock.h"
#include "support/fake_waits.h"
#include "support/log_capture.h"
#include "support/test_data.h"
#include "support/test_os.h"

namespace kiv::trackers {
namespace {

namespace fs = std::filesystem;

// A moment after every real file time on this PC, so files the test did not date stay older.
double future_noon() {
    const auto real = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration<double>(real).count() + 86400.0;
}

void date(const fs::path& path, double unix_seconds) {
    const auto at = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::duration<double>(unix_seconds)));
    test::set_write_time(path, at);
}

void write_dated(const fs::path& path, double unix_seconds, const std::string& text = "x\n") {
    ASSERT_TRUE(make_private_dirs(path.parent_path()));
    ASSERT_TRUE(write_file_atomic(path, text).ok());
    date(path, unix_seconds);
}

void clear_data_folder() {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(test::data_dir(), ec))
        fs::remove_all(entry.path(), ec);
}

TEST(CompileSchedule, CleanStaleTempsRemovesOnlyOldSaveTemporaries) {
    clear_data_folder();
    test::FakeClock clock(future_noon());
    const double at = now();
    struct Case {
        const char* name;
        double age_seconds;
        bool removed;
    };
    const Case cases[] = {
        {"compact.kivset.tmp.4242.00ff", 61 * 60, true},  // what the atomic writer leaves
        {"seed.kivset.tmp.7.aa", 2 * 86400, true},
        {"compact.kivset.tmp.99.bb", 59 * 60, false},  // may still be being written
        {"compact.kivset.tmp.98.cc", 0, false},
        {"compact.kivset", 30 * 86400, false},
        {"kivset_edits.log", 30 * 86400, false},
        {"notes.tmp", 30 * 86400, false},
    };
    for (const Case& c : cases) write_dated(test::data_dir() / c.name, at - c.age_seconds);
    write_dated(test::data_dir() / "blocklists" / "compact.kivset.tmp.1.dd", at - 86400);

    EXPECT_EQ(clean_stale_temps(), 2u);
    for (const Case& c : cases)
        EXPECT_EQ(fs::exists(test::data_dir() / c.name), !c.removed) << c.name;
    EXPECT_TRUE(fs::exists(test::data_dir() / "blocklists" / "compact.kivset.tmp.1.dd"));
}

// Runs the deferred loop to its stop after `turns` idle checks; `between(turn)` runs at each
// idle check before the loop goes on.
struct LoopRun {
    test::FakeClock* clock = nullptr;
    bool mains = true;
    double idle = 9999.0;
    int starts = 0;
    std::function<void(int)> between = [](int) {};

    void run(int turns) {
        asio::io_context loop;
        LoopEvent stop(loop.get_executor());
        test::FakeWaits waits;
        waits.run_out = {"compile first wait", "compile second wait", "compile idle check"};
        waits.advance = [this](double seconds) { clock->advance(seconds); };
        int turn = 0;
        waits.on_wait = [&](const std::string& what, double) {
            if (what != "compile idle check") return;
            between(turn);
            if (++turn >= turns) stop.set();
        };
        CompileParts parts{
            .on_mains_power = [this] { return mains; },
            .idle_seconds = [this] { return idle; },
            .start_child = [this]() -> Result<int> {
                ++starts;
                return {{}, 4000 + starts};
            },
        };
        asio::co_spawn(loop, defer_compile_loop(stop, waits, parts), asio::detached);
        loop.run();
    }
};

TEST(CompileSchedule, MissingSetStartsAForcedChildAtFirstEvenOnBattery) {
    clear_data_folder();
    test::FakeClock clock(future_noon());
    write_dated(custom_rules_path(), now() - 100);
    date(blocklists_dir(), now() - 100);
    LoopRun run{.clock = &clock, .mains = false};
    run.run(3);
    EXPECT_EQ(run.starts, 1);  // the forced one; on battery nothing after
}

TEST(CompileSchedule, IdleTurnsStartAChildOnlyWhenTheInputsChanged) {
    clear_data_folder();
    test::FakeClock clock(future_noon());
    const double compiled_at = now();
    write_dated(custom_rules_path(), compiled_at - 100);
    date(blocklists_dir(), compiled_at - 100);
    write_dated(compact_path(), compiled_at);  // fresh: nothing forced

    LoopRun run{.clock = &clock};
    run.between = [&](int turn) {
        if (turn == 2) write_dated(custom_rules_path(), compiled_at + 50);  // the person edits
    };
    run.run(6);
    EXPECT_EQ(run.starts, 1);  // once after the change, not at every idle turn

    LoopRun busy{.clock = &clock, .idle = 10.0};
    busy.between = [&](int turn) {
        if (turn == 1) write_dated(custom_rules_path(), compiled_at + 80);
    };
    busy.run(4);
    EXPECT_EQ(busy.starts, 0);  // changed, but the person is at the keyboard
}

TEST(CompileSchedule, SwapWatchBindsEachNewCompactSetOnce) {
    clear_data_folder();
    test::FakeClock clock(future_noon());
    auto lists = std::make_shared<BlocklistManager>(Json::object());
    EXPECT_FALSE(lists->compact_set_blocks("swapped.example.com"));
    test::LogCapture log;

    asio::io_context loop;
    LoopEvent stop(loop.get_executor());
    test::FakeWaits waits;
    waits.run_out = {"kivset swap check"};
    waits.advance = [&clock](double seconds) { clock.advance(seconds); };
    int turn = 0;
    bool bound_after_write = false;
    waits.on_wait = [&](const std::string&, double) {
        if (turn == 1) {
            // What a child does: a whole new file, put in place by rename.
            ASSERT_TRUE(build_from_hosts(std::vector<std::string>{"swapped.example.com"})
                            .save(compact_path())
                            .ok());
            date(compact_path(), now());
        }
        if (turn == 3) bound_after_write = lists->compact_set_blocks("swapped.example.com");
        if (++turn >= 5) stop.set();
    };
    asio::co_spawn(loop, watch_kivset_swap(lists, stop, waits), asio::detached);
    loop.run();

    EXPECT_TRUE(bound_after_write);
    const std::string line = "swapped kivset from disk (";
    ASSERT_NE(log.text().find(line), std::string::npos) << log.text();
    EXPECT_EQ(log.text().find(line), log.text().rfind(line));  // the unchanged file is left
}

}  // namespace
}  // namespace kiv::trackers
