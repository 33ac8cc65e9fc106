// The start-up: the command-line table, the compile switch and its lock, the thread plan with
// and without the desktop shell, and the exit status of every way out.
#include "core/engine/startup.h"

#include <cstdlib>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "core/settings/settings.h"
#include "core/trackers/instance/session_mutex.h"
#include "platform/thread_name.h"
#include "support/fake_clock.h"
#include "support/log_capture.h"
#include "support/recording_parts.h"
#include "support/test_os.h"

namespace kiv::core {
namespace {

using Strings = std::vector<std::string>;

// The first argument alone picks the command, in any letter case and with or without its leading
// dashes, so {"compile-lists", "--safe-browse"} gives compile_lists. The word must match whole:
// "--compile" and "--helpme" are unknown. No argument at all starts the engine, while an empty
// string counts as an unknown word.
TEST(Startup, OnlyTheFirstWordCountsInLowerCase) {
    struct Case {
        Strings args;
        Command command;
    };
    const std::vector<Case> cases = {
        {{}, Command::engine},
        {{"--safe-browse"}, Command::safe_browse},
        {{"safe-browse"}, Command::safe_browse},
        {{"--SafeBrowse"}, Command::safe_browse},
        {{"--COMPILE-LISTS"}, Command::compile_lists},
        {{"compile-lists", "--safe-browse"}, Command::compile_lists},
        {{"--compile"}, Command::unknown},
        {{"--help", "--compile-lists"}, Command::help},
        {{"-H"}, Command::help},
        {{"help"}, Command::help},
        {{"--helpme"}, Command::unknown},
        {{"of"}, Command::unknown},
        {{"--VERSION"}, Command::version},
        {{""}, Command::unknown},
    };
    for (const Case& c : cases) {
        // front() on an empty vector is undefined, so the row without arguments gets a label of
        // its own.
        SCOPED_TRACE(c.args.empty() ? "(none)" : c.args.front());
        EXPECT_EQ(command_for(c.args), c.command);
    }
}

TEST(Startup, RunsTheSentinelWithItsOwnStatus) {
    StartupOptions options;
    // An unusual number, so that the 3 returned below can only have come from the sentinel.
    options.run_sentinel = [] { return 3; };
    options.make_engine = []() -> std::shared_ptr<Engine> {
        ADD_FAILURE() << "no engine for the sentinel";
        return nullptr;
    };
    EXPECT_EQ(run_startup({"--SAFE-BROWSE"}, options).status, 3);
}

TEST(Startup, PreparesTheProcess) {
    // The variable may be inherited from the environment of the test run, so it is cleared before
    // the default is checked.
    test::unset_env("KIV_PRODUCT");
    StartupOptions options;
    options.run_sentinel = [] { return 0; };
    run_startup({"safe-browse"}, options);
    EXPECT_STREQ(std::getenv("KIV_PRODUCT"), "1");

    // A value set beforehand is kept: "7" survives the start, and "1" is filled in only when the
    // variable is unset.
    test::set_env("KIV_PRODUCT", "7");
    run_startup({"safe-browse"}, options);
    EXPECT_STREQ(std::getenv("KIV_PRODUCT"), "7");
}

// build_host_set returns nothing on success and an error text on failure; run_startup turns these
// into status 0 and status 1. The lock is probed from inside the build and again after each run.
TEST(Startup, TheCompileSwitchBuildsUnderItsLock) {
    int builds = 0;
    StartupOptions options;
    options.build_host_set = [&builds]() -> std::optional<std::string> {
        ++builds;
        // The lock is held for the whole build.
        EXPECT_FALSE(trackers::try_global(trackers::compile_name()));
        return std::nullopt;
    };
    EXPECT_EQ(run_startup({"--compile-lists"}, options).status, 0);
    EXPECT_EQ(builds, 1);
    // What try_global returns is a temporary here, dropped at the end of the statement. Were the
    // lock still held, the next run would skip its build and end with 0 instead of 1.
    EXPECT_TRUE(trackers::try_global(trackers::compile_name()));  // released afterwards

    test::LogCapture logs;
    options.build_host_set = [] { return std::optional<std::string>("no lists could be read"); };
    EXPECT_EQ(run_startup({"COMPILE-LISTS"}, options).status, 1);
    EXPECT_TRUE(logs.contains("[ERROR] kiv: compile-lists failed: no lists could be read"));
    // A failed build must give the lock back too, or later builds would be skipped.
    EXPECT_TRUE(trackers::try_global(trackers::compile_name()));
}

TEST(Startup, TheCompileSwitchSkipsWhileAnotherBuildHoldsTheLock) {
    // Kept in a variable so that the lock stays held until the test ends.
    auto held = trackers::try_global(trackers::compile_name());
    ASSERT_TRUE(held);
    bool built = false;
    StartupOptions options;
    options.build_host_set = [&built] {
        built = true;
        return std::optional<std::string>();
    };
    test::LogCapture logs;
    // A skipped build also ends with 0, so the status alone can't tell it from a finished one; the
    // flag and the log line do.
    EXPECT_EQ(run_startup({"--compile-lists"}, options).status, 0);
    EXPECT_FALSE(built);
    EXPECT_TRUE(logs.contains("[INFO] kiv: compile-lists skipped \xE2\x80\x94 lock held"));
}

// An engine over recording parts, stopped at its first sense gap unless `hold` is set.
struct FakeEngine {
    std::shared_ptr<test::RecordingParts> parts = std::make_shared<test::RecordingParts>();
    std::shared_ptr<test::FakeWaits> waits = std::make_shared<test::FakeWaits>();
    test::FakeClock clock;
    // Weak, so that this fixture never keeps an engine alive after the start-up has let go of it.
    std::weak_ptr<Engine> made;

    FakeEngine() {
        // The seconds of a wait move the fake clock forward. The lambda holds this, so a
        // FakeEngine must stay where it is and outlive its engine.
        waits->advance = [this](double s) { clock.advance(s); };
    }

    // Gives a function for make_engine; the engine is created only when that function is called.
    // It uses this fixture's parts, waits and clock, so the fixture must outlive the call.
    std::function<std::shared_ptr<Engine>()> factory(bool stop_at_first_gap = true) {
        return [this, stop_at_first_gap] {
            auto engine = Engine::create(default_config(), {parts->engine_parts(), waits, 2});
            made = engine;
            if (stop_at_first_gap) {
                // The engine is given waits, so a strong pointer in this callback could form a
                // cycle and keep the engine from being destroyed. Waits with another name pass
                // without a stop.
                waits->on_wait = [weak = made](const std::string& what, double) {
                    if (auto e = weak.lock(); e && what == "sense gap") e->request_stop();
                };
            }
            return engine;
        };
    }
};

TEST(Startup, AnUnknownWordStartsNoEngineAndEndsWithTheUsageStatus) {
    FakeEngine fake;
    StartupOptions options;
    options.shell_loadable = [] { return false; };
    // A working engine is on offer, so its untouched instance lock shows that the unknown word
    // ended the run first.
    options.make_engine = fake.factory();
    EXPECT_EQ(run_startup({"--unknown-word"}, options).status, USAGE_STATUS);
    EXPECT_FALSE(fake.parts->called("release_instance_lock"));
}

TEST(Startup, WithoutTheShellTheEngineRunsOnTheMainThread) {
    FakeEngine fake;
    StartupOptions options;
    options.shell_loadable = [] { return false; };
    options.make_engine = fake.factory();
    // Returns once the engine has stopped at its first sense gap; no second thread is there to be
    // left over.
    const StartupOutcome outcome = run_startup({}, options);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_FALSE(outcome.engine_thread_left);
    EXPECT_TRUE(fake.parts->called("release_instance_lock"));
}

TEST(Startup, APortInUseEndsWithStatusOneAfterRestoringBrowsing) {
    for (const bool shell : {false, true}) {
        SCOPED_TRACE(shell ? "with the shell" : "without the shell");
        FakeEngine fake;
        fake.parts->listeners->proxy_start = {false, true, "[Errno 98] Address already in use"};
        fake.parts->protection->proxy_left_set = true;
        std::vector<double> asked;
        StartupOptions options;
        options.shell_loadable = [shell] { return shell; };
        options.make_engine = fake.factory();
        // The engine thread's failure ends the wait itself; the bound only fails the test.
        options.wait_ready = [&asked](ReadySignal& ready, double seconds) {
            asked.push_back(seconds);
            return ready.wait_for(60.0);
        };
        options.run_shell = [] { ADD_FAILURE() << "no window after a failed start"; };
        test::LogCapture logs;
        EXPECT_EQ(run_startup({}, options).status, 1);
        EXPECT_TRUE(
            logs.contains("[ERROR] kiv: Could not start Kiv (port already in use?): [Errno 98] "
                          "Address already in use\n"));
        EXPECT_TRUE(logs.contains(
            "[ERROR] kiv: Close other Kiv windows, or change dns_port / proxy_port in config\n"));
        // The non-urgent restore: the leftover proxy is cleared because it is still set.
        const Strings calls = fake.parts->calls();
        // Only the last three calls are compared, since the start makes others before it fails.
        // Both iterators come from the one copy taken above.
        EXPECT_EQ(Strings(calls.end() - 3, calls.end()),
                  (Strings{"kiv_proxy_set", "protection_off", "dns_shield_off"}));
        EXPECT_FALSE(fake.parts->called("stop_block_page"));
        // With the shell, the main thread waits once, for up to 120 seconds, for the engine thread
        // to be ready. Without it the engine runs on the calling thread and nothing waits.
        EXPECT_EQ(asked, shell ? std::vector<double>{120.0} : std::vector<double>{});
    }
}

TEST(Startup, AnyOtherFailureRestoresBrowsingAndEndsWithStatusOne) {
    FakeEngine fake;
    fake.parts->fail("start_dns");
    StartupOptions options;
    options.shell_loadable = [] { return false; };
    options.make_engine = fake.factory();
    test::LogCapture logs;
    EXPECT_EQ(run_startup({}, options).status, 1);
    EXPECT_TRUE(logs.contains("[ERROR] kiv: Kiv stopped on a failure: start_dns broke"));
    // Keeps the two failure messages apart: the port advice belongs only to a port in use.
    EXPECT_FALSE(logs.contains("port already in use"));
    EXPECT_EQ(fake.parts->calls().back(), "dns_shield_off");
}

TEST(Startup, WithTheShellTheEngineRunsOnItsOwnThreadAndTheShellOnTheMainThread) {
    FakeEngine fake;
    std::string engine_thread;
    // The hook runs on whichever thread takes the instance lock, so the name it notes is the
    // engine's thread.
    fake.parts->during("take_instance_lock",
                       [&engine_thread] { engine_thread = platform::thread_name(); });
    const std::thread::id main_thread = std::this_thread::get_id();
    bool shell_ran = false;
    StartupOptions options;
    options.shell_loadable = [] { return true; };
    // No stop at the first gap here: the engine must last until the tray's quit in run_shell ends
    // it.
    options.make_engine = fake.factory(false);
    options.shell_available = [] { return true; };
    // The window loop runs until the person quits from the tray.
    options.run_shell = [&] {
        shell_ran = std::this_thread::get_id() == main_thread;
        fake.parts->act->tray_quit();
    };
    // Keeps the engine parked in its sense gap while the shell runs.
    fake.waits->hold = {"sense gap"};
    const StartupOutcome outcome = run_startup({}, options);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_FALSE(outcome.engine_thread_left);
    EXPECT_TRUE(shell_ran);
    EXPECT_EQ(engine_thread, "kiv-engine");
    EXPECT_TRUE(fake.parts->called("release_instance_lock"));
}

TEST(Startup, ASecondCopyWithTheShellEndsAtOnceWithoutAWindow) {
    FakeEngine fake;
    fake.parts->process->lock_free = false;
    StartupOptions options;
    options.shell_loadable = [] { return true; };
    options.make_engine = fake.factory();
    options.wait_ready = [](ReadySignal& ready, double) { return ready.wait_for(60.0); };
    // The shell is there to be used, so a missing window can only be due to the lock being taken.
    options.shell_available = [] { return true; };
    options.run_shell = [] { ADD_FAILURE() << "a second copy opens no window"; };
    EXPECT_EQ(run_startup({}, options).status, 0);
    // The exact list shows that a second copy neither releases a lock it never got nor touches the
    // browsing settings of the first.
    EXPECT_EQ(fake.parts->calls(), (Strings{"take_instance_lock", "loop_ended"}));
}

// An engine that never gets ready: after the wait, "Kiv did not start in time", browsing
// restored, status 1, and the hung thread is left behind.
TEST(Startup, AnEngineThatNeverGetsReadyEndsWithStatusOne) {
    FakeEngine fake;
    std::promise<void> unblock;
    std::shared_future<void> unblocked = unblock.get_future().share();
    fake.parts->process->lock_free = false;  // once unblocked it ends as a second copy
    std::promise<void> hung;
    // Reports that the engine is inside its start, then blocks there. The 60 seconds only keep a
    // failed test from hanging for good.
    fake.parts->during("take_instance_lock", [unblocked, &hung] {
        hung.set_value();
        unblocked.wait_for(std::chrono::seconds(60));
    });
    std::promise<void> gone;
    StartupOptions options;
    options.shell_loadable = [] { return true; };
    options.make_engine = [&] {
        auto engine = fake.factory()();
        // Tell the test when the engine thread has let go of the engine.
        return std::shared_ptr<Engine>(engine.get(), [engine, &gone](Engine*) mutable {
            engine.reset();
            gone.set_value();
        });
    };
    std::vector<double> asked;
    options.wait_ready = [&asked, &hung](ReadySignal&, double seconds) {
        asked.push_back(seconds);
        hung.get_future().wait_for(std::chrono::seconds(60));  // the engine is stuck in its start
        return false;                                          // and the 120 s pass at once
    };
    test::LogCapture logs;
    const StartupOutcome outcome = run_startup({}, options);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_TRUE(outcome.engine_thread_left);
    EXPECT_EQ(asked, std::vector<double>{120.0});
    EXPECT_TRUE(logs.contains("[ERROR] kiv: Kiv did not start in time"));
    EXPECT_TRUE(fake.parts->called("dns_shield_off"));

    // The thread left behind still uses fake, hung and gone, which are locals of this test. It is
    // unblocked and its engine let go before they are destroyed.
    unblock.set_value();
    EXPECT_EQ(gone.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
}

}  // namespace
}  // namespace kiv::core
