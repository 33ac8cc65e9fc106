// The engine's start and stop orders, step by step, against recording fakes of its parts.
#include "core/engine/engine.h"

#include <atomic>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "core/persist/app_state.h"
#include "core/settings/settings.h"
#include "support/fake_clock.h"
#include "support/log_capture.h"
#include "support/recording_parts.h"

namespace kiv::core {
namespace {

using test::FakeWaits;
using test::RecordingParts;
using Strings = std::vector<std::string>;

// Calls made by tasks the engine starts alongside its steps, whose timing against the steps
// is free: the watchdog, the deferred list and compile jobs, the sense loop.
const std::set<std::string> TASK_CALLS = {
    "watchdog",          "list_job",    "compile_job",      "connection_scan_tick",
    "device_watch_tick", "sensor_live", "rush_stack_active"};

// The start order, step by step: a new start step joins its group's recording base and this list.
const Strings START_ORDER = {"take_instance_lock",
                             "configure_protection",
                             "install_exit_hooks",
                             "install_signal_handlers",
                             "clear_policy_hive",
                             "kiv_proxy_set",
                             "harden_data_folder",
                             "apply_log_levels",
                             "configure_outside_looks",
                             "open_store",
                             "bind_learn_log",
                             "make_notifier",
                             "make_blocklist",
                             "choose_ports",
                             "configure_doh",
                             "flow_parts",
                             "make_proxy",
                             "proxy_tunnels",
                             "bind_fire_tails",
                             "make_dns",
                             "start_dns",
                             "start_proxy",
                             "start_block_page",
                             "live_listen",
                             "write_bind_state",
                             "rebuild_pac",
                             "tell_protection_port",
                             "bind_health_probes",
                             "write_ring_on:pool",
                             "quiet_site_work_on:pool",
                             "sync_familiar_hosts",
                             "load_api",
                             "init_api",
                             "bind_device_watch",
                             "bind_connection_scan",
                             "set_api_shutdown",
                             "start_api_server",
                             "offer_boot_link",
                             "api_started",
                             "start_message_pump",
                             "start_clipboard_watcher",
                             "start_tray",
                             "start_shell",
                             "toast_unread_note",
                             "enable_protection",
                             "apply_ad_opt_outs",
                             "set_coverage:on",
                             "bind_connection_scan"};

// Teardown steps as the loop runs them, compared by exact equality, so a new stop step must be
// added here at its place. "protection_off", "dns_shield_off" and "tell_watchdog_stop" also stand
// in REQUEST_STOP: in a normal run they show up twice, first from the request and then from the
// loop.
const Strings STOP_ORDER = {"stop_block_page",
                            "stop_message_pump",
                            "tell_watchdog_stop",
                            "set_coverage:off",
                            "unbind_health_probes",
                            "protection_off",
                            "dns_shield_off",
                            "stop_tray",
                            "stop_shell",
                            "stop_clipboard_watcher",
                            "stop_api_server",
                            "join_api_server",
                            "close_doh",
                            "stop_proxy",
                            "stop_dns",
                            "stop_lists",
                            "write_ring_on:caller",
                            "quiet_site_work_on:caller",
                            "release_notifier",
                            "close_store",
                            "release_instance_lock",
                            "loop_ended"};

// What request_stop does before it posts the stop.
const Strings REQUEST_STOP = {"protection_off", "dns_shield_off", "tell_watchdog_stop"};

// Appends the lists in the order given, so an expected run reads as start, request and stop. A
// step that belongs to one test alone can be put between them as a braced list, as the signal test
// does with "flush_store".
Strings joined(std::initializer_list<Strings> parts) {
    Strings out;
    for (const Strings& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// One engine's surroundings. The parts and waits are shared pointers because the engine gets them
// too, and a test still reads them after the engine has gone. A test that makes its own engine
// declares it after the harness, so the engine is destroyed first, while the clock is still there.
struct Harness {
    std::shared_ptr<RecordingParts> parts = std::make_shared<RecordingParts>();
    std::shared_ptr<FakeWaits> waits = std::make_shared<FakeWaits>();
    test::FakeClock clock;
    // Changes to it count only when made before make() or run(), which pass it to Engine::create.
    Json config = default_config();  // the document the engine is made from

    Harness() {
        // Ties the waits to the fake clock: the clock moves by the seconds handed over and no real
        // time passes. The lambda keeps this harness's address, so a harness must stay where it
        // was built.
        waits->advance = [this](double seconds) { clock.advance(seconds); };
    }

    // Only builds the engine. A caller that goes on to run it must first set an on_wait hook that
    // asks for the stop, or the sense loop has nothing to end it; run() below does both.
    std::shared_ptr<Engine> make() {
        return Engine::create(config, {parts->engine_parts(), waits, 2});
    }

    // Runs an engine on this thread; it is asked to stop at its first sense gap.
    EngineExit run(ReadySignal* ready = nullptr) {
        // The engine lives only for this call, so its destructor has finished by the time a test
        // looks at the recorded calls.
        auto engine = make();
        // The hook stays in the waits after this call returns. A shared pointer in it would keep
        // the engine alive with the harness; the weak one lets it end here, and a hook called
        // later would find nothing to stop.
        waits->on_wait = [weak = std::weak_ptr<Engine>(engine)](const std::string& what, double) {
            // Other waits, such as "dashboard start" and "store close", reach the same hook.
            // Stopping at one of those would cut the start short, so the first sense gap is taken
            // as the sign that the start is complete.
            if (what != "sense gap") return;
            if (auto e = weak.lock()) e->request_stop();
        };
        return engine->run(ready);
    }
};

TEST(Engine, StartsAndStopsInItsOrder) {
    Harness h;
    test::LogCapture logs;
    ReadySignal ready;
    const EngineExit exit = h.run(&ready);

    EXPECT_EQ(exit.kind, EngineExit::Kind::stopped);
    EXPECT_TRUE(ready.is_set());
    // Leaving out the task calls makes exact equality possible. The request comes from inside the
    // first sense gap, so its three calls stand between the two lists: "bind_connection_scan",
    // "protection_off", "dns_shield_off", "tell_watchdog_stop", "stop_block_page".
    EXPECT_EQ(h.parts->calls_without(TASK_CALLS), joined({START_ORDER, REQUEST_STOP, STOP_ORDER}));
    // The tasks start after the steps they need.
    EXPECT_GT(h.parts->position("watchdog"), h.parts->position("bind_health_probes"));
    // The tasks were filtered out above because their place varies, but a lower bound still holds:
    // neither job may begin before the ad opt-outs have been applied.
    EXPECT_GT(h.parts->position("list_job"), h.parts->position("apply_ad_opt_outs"));
    EXPECT_GT(h.parts->position("compile_job"), h.parts->position("apply_ad_opt_outs"));
    EXPECT_GT(h.parts->position("connection_scan_tick"), h.parts->position("set_coverage:on"));

    const std::string text = logs.text();
    const Strings lines = {
        "[INFO] kiv: Starting Kiv engine\n",
        "[INFO] kiv: DNS on 51234, proxy on 51235 (PAC on proxy port)\n",
        "[INFO] kiv: Kiv UI on http://127.0.0.1:8000\n",
        "[INFO] kiv: Kiv is water on this PC. Tracker fire hits Kiv. Browsing goes direct.\n",
        "[INFO] kiv: Kiv is running. Tray is the product. Press Ctrl+C or Quit Kiv to stop.\n",
        "[INFO] kiv: Stopping services...\n",
        "[INFO] kiv: Kiv stopped. Normal browsing restored.\n"};
    // Each search begins where the line before was found, so the lines must appear in this order
    // while other log lines may lie between them. A line logged too early is not found and fails.
    std::size_t at = 0;
    for (const std::string& line : lines) {
        SCOPED_TRACE(line);
        const std::size_t found = text.find(line, at);
        // Must end the test here: going on would make npos the start of the next search, and all
        // later lines would fail as well.
        ASSERT_NE(found, std::string::npos);
        at = found;
    }
    // The store and the API get their budgets.
    EXPECT_EQ(h.waits->count("store close"), 1);
    EXPECT_DOUBLE_EQ(h.parts->api->join_seconds, 1.5);
}

TEST(Engine, HandsTheListenersTheChosenPortsAndWritesThemBack) {
    Harness h;
    // The fake's answer when ports are chosen. The two numbers differ, so a mix-up of DNS and
    // proxy would show in the checks below.
    h.parts->listeners->ports = {50001, 50002};
    h.config["upstream_doh"] = "https://doh.example/dns-query";
    h.config["upstream_doh_fallbacks"] =
        Json::array({"https://second.example/dns-query", "https://third.example/q"});
    auto engine = h.make();
    // A plain pointer is enough, since the local engine outlives run(). A shared copy in the hook
    // would hold the engine until the harness goes.
    h.waits->on_wait = [e = engine.get()](const std::string& what, double) {
        if (what == "sense gap") e->request_stop();
    };
    engine->run();

    // The chosen ports are read from the engine's own settings document, which shows they were
    // written back there as well as passed to the listeners.
    EXPECT_EQ(engine->config().document.at("dns_port"), 50001);
    EXPECT_EQ(engine->config().document.at("proxy_port"), 50002);
    EXPECT_EQ(h.parts->listeners->setup.dns_port, 50001);
    EXPECT_EQ(h.parts->listeners->setup.proxy_port, 50002);
    // Three upstreams are configured but two are expected: the main one and the first fallback, in
    // that order. The third is left out.
    EXPECT_EQ(h.parts->listeners->doh.endpoints,
              (Strings{"https://doh.example/dns-query", "https://second.example/dns-query"}));
    EXPECT_EQ(h.parts->listeners->bind_state.dns_addrs, Strings{"127.0.0.1"});
}

TEST(Engine, AnEmptyFallbackListGivesTheListenersOneUpstream) {
    Harness h;
    h.config["upstream_doh"] = "https://doh.example/dns-query";
    h.config["upstream_doh_fallbacks"] = Json::array();
    auto engine = h.make();
    h.waits->on_wait = [e = engine.get()](const std::string& what, double) {
        if (what == "sense gap") e->request_stop();
    };
    engine->run();
    // The upstreams are looked at in two places, the setup for the listeners and the DoH settings.
    // With no fallback both hold exactly one entry, with no blank one filling the second place.
    EXPECT_EQ(h.parts->listeners->setup.doh_endpoints, Strings{"https://doh.example/dns-query"});
    EXPECT_EQ(h.parts->listeners->doh.endpoints, Strings{"https://doh.example/dns-query"});
}

// A failing optional step is logged and skipped; the engine still gets ready, runs and stops.
// Every start step and task is optional except the two listeners' starts.
TEST(Engine, AFailingOptionalStepDoesNotStopTheStart) {
    // The set folds the two "bind_connection_scan" entries into one, so that name gets a single
    // round in which both of its calls fail. "take_instance_lock" stays in: an attempt that breaks
    // lets the start go on, unlike a lock held by another copy, which ends it.
    std::set<std::string> optional_steps(START_ORDER.begin(), START_ORDER.end());
    optional_steps.insert(TASK_CALLS.begin(), TASK_CALLS.end());
    // These two are the exception: a listener that cannot start ends the run with listen_failed,
    // as a later test shows.
    optional_steps.erase("start_dns");
    optional_steps.erase("start_proxy");
    for (const std::string& name : optional_steps) {
        SCOPED_TRACE(name);
        // A new harness for each name keeps failures from adding up, so a broken round points at
        // the one step named in the trace.
        Harness h;
        h.parts->fail(name);
        test::LogCapture logs;
        ReadySignal ready;
        EXPECT_EQ(h.run(&ready).kind, EngineExit::Kind::stopped);
        EXPECT_TRUE(ready.is_set());
        EXPECT_TRUE(logs.contains("Kiv is running. Tray is the product."));
        EXPECT_TRUE(logs.contains("Kiv stopped. Normal browsing restored."));
        EXPECT_TRUE(h.parts->called("release_instance_lock"));
    }
}

TEST(Engine, LogsTheFailuresThePartNames) {
    // A way to break one part and the log text it must lead to. The text includes the level, so a
    // message logged at another level fails too.
    struct Case {
        std::function<void(RecordingParts&)> setup;
        std::string line;
    };
    // Several steps appear twice because a refusal and an exception take different paths. For
    // browser protection a refused status gives "Could not auto-enable browser protection", while
    // a throw gives "auto-enable failed: enable_protection broke", with the fake's error text at
    // the end.
    const std::vector<Case> cases = {
        {[](RecordingParts& p) {
             // The second argument is the part that ends up after the colon in the log line; the
             // first, a short code, does not appear there.
             p.listeners->block_page_started = Status::refused("not_listening", "port 80 taken");
         },
         "[INFO] kiv: Block page HTTP sinkhole not started: port 80 taken"},
        {[](RecordingParts& p) { p.fail("start_block_page"); },
         "[INFO] kiv: Block page HTTP sinkhole not started: start_block_page broke"},
        {[](RecordingParts& p) {
             p.api->unavailable = Status::refused("unavailable", "no server");
         },
         "[WARNING] kiv: Dashboard unavailable: no server"},
        {[](RecordingParts& p) { p.protection->enabled = Status::refused("did_not_stick"); },
         "[WARNING] kiv: Could not auto-enable browser protection"},
        {[](RecordingParts& p) { p.fail("enable_protection"); },
         "[WARNING] kiv: Browser protection auto-enable failed: enable_protection broke"},
        {[](RecordingParts& p) { p.fail("list_job"); },
         "[WARNING] kiv: Deferred list load failed: list_job broke"},
        {[](RecordingParts& p) {
             p.listeners->bind_state_written =
                 Status::failure(ErrorCode::cant_write, "could not create DATA/runtime");
         },
         "[WARNING] kiv: Writing the bind state failed: could not create DATA/runtime"},
        {[](RecordingParts& p) { p.fail("write_bind_state"); },
         "[WARNING] kiv: Writing the bind state failed: write_bind_state broke"},
        {[](RecordingParts& p) { p.fail("start_shell"); },
         "[DEBUG] kiv: desktop shell unavailable: start_shell broke"},
        {[](RecordingParts& p) { p.protection->proxy_left_set = true; },
         "[INFO] kiv: Cleared a leftover Kiv proxy so browsing stays available"},
    };
    // Needed for the desktop shell case, whose line is logged at debug level. The level is not
    // tied to a harness, so it is set once for the whole table.
    log::set_levels(log::Level::debug);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Harness h;
        c.setup(*h.parts);
        test::LogCapture logs;
        EXPECT_EQ(h.run().kind, EngineExit::Kind::stopped);
        EXPECT_TRUE(logs.contains(c.line)) << logs.text();
    }
    // Puts the level back, since it would otherwise stay at debug for the tests that run after
    // this one in the same process.
    log::set_levels(log::Level::info);
}

TEST(Engine, AnUnavailableApiCostsTheWholeWaitAndTheActPartsStillStart) {
    Harness h;
    h.parts->api->unavailable = Status::refused("unavailable", "no server");
    // With the API never answering, the start has no reason to leave its wait early, which is what
    // lets the count below reach its full 80.
    h.parts->api->up = false;
    h.run();
    EXPECT_EQ(h.waits->count("dashboard start"), 80);
    EXPECT_FALSE(h.parts->called("init_api"));
    EXPECT_FALSE(h.parts->called("start_api_server"));
    EXPECT_FALSE(h.parts->called("bind_device_watch"));
    // The sense loop's own binding still gives the connection scan the flow's sink first.
    const Strings calls = h.parts->calls();
    // A normal start binds the scan twice, once along with the API and once for the sense loop.
    // Here the first is skipped with the rest of the API steps, so exactly one is left.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "bind_connection_scan"), 1);
    EXPECT_LT(h.parts->position("bind_connection_scan"), h.parts->position("connection_scan_tick"));
    EXPECT_TRUE(h.parts->called("start_tray"));
    EXPECT_TRUE(h.parts->called("start_shell"));
}

TEST(Engine, WithoutAutoEnableNoProtectionButListsAndSenseLoopRun) {
    Harness h;
    h.config["browser_protection"] = {{"auto_enable", false}};
    h.run();
    EXPECT_FALSE(h.parts->called("enable_protection"));
    // The delay belongs to turning protection on: with auto-enable off it is not waited for at
    // all, rather than waited for and then ignored.
    EXPECT_EQ(h.waits->count("cover delay"), 0);
    EXPECT_TRUE(h.parts->called("list_job"));
    EXPECT_TRUE(h.parts->called("connection_scan_tick"));
}

// Every stop step may fail; the later ones still run.
TEST(Engine, EveryStopStepIsGuarded) {
    Harness h;
    // The three names shared with REQUEST_STOP fail in the request as well, so this also shows
    // that a request whose own steps break still gets the loop to stop.
    for (const std::string& name : STOP_ORDER) h.parts->fail(name);
    test::LogCapture logs;
    EXPECT_EQ(h.run().kind, EngineExit::Kind::stopped);
    const Strings calls = h.parts->calls_without(TASK_CALLS);
    // Takes the last 22 calls, the length of STOP_ORDER. This presumes that at least that many
    // were recorded, which the start steps alone provide. Failed steps are in the record too, so
    // the whole list is expected.
    const Strings tail(calls.end() - static_cast<long>(STOP_ORDER.size()), calls.end());
    EXPECT_EQ(tail, STOP_ORDER);
    EXPECT_TRUE(logs.contains("Kiv stopped. Normal browsing restored."));
}

TEST(Engine, DnsOrProxyThatCannotListenEndsTheStartWithoutTheStopOrder) {
    // One listener fails per round while the other keeps its normal result. The last two values
    // given to the fake, true and the message, must come back unchanged as the exit's os_error and
    // error.
    for (const bool dns : {true, false}) {
        SCOPED_TRACE(dns ? "dns" : "proxy");
        Harness h;
        (dns ? h.parts->listeners->dns_start : h.parts->listeners->proxy_start) = {
            false, true, "[Errno 98] Address already in use"};
        ReadySignal ready;
        const EngineExit exit = h.run(&ready);
        EXPECT_EQ(exit.kind, EngineExit::Kind::listen_failed);
        EXPECT_TRUE(exit.os_error);
        EXPECT_EQ(exit.error, "[Errno 98] Address already in use");
        // Ready stays unset, so whoever waits on it cannot take this for a running engine. The
        // exit kind is the only report of the failure.
        EXPECT_FALSE(ready.is_set());
        // The block page comes right after the proxy in the start order, so its absence shows that
        // the start went no further.
        EXPECT_FALSE(h.parts->called("start_block_page"));
        EXPECT_FALSE(h.parts->called("stop_block_page"));
        EXPECT_FALSE(h.parts->called("release_instance_lock"));
    }
}

// A second copy must leave the running one alone: no restore, no policy clearing, no release.
TEST(Engine, ASecondCopyEndsAtOnceAndTouchesNothing) {
    Harness h;
    // The lock step itself works here and answers that another copy holds the lock. That is a
    // normal outcome with its own exit kind, not a failed step.
    h.parts->process->lock_free = false;
    test::LogCapture logs;
    ReadySignal ready;
    const EngineExit exit = h.run(&ready);
    EXPECT_EQ(exit.kind, EngineExit::Kind::already_running);
    // Ready is set although nothing was started, unlike after a failed listen, so a caller waiting
    // on it is let go.
    EXPECT_TRUE(ready.is_set());
    // The full list of calls, tasks included: even the restore calls of REQUEST_STOP are absent,
    // since they would undo the settings of the copy that is running.
    EXPECT_EQ(h.parts->calls(), (Strings{"take_instance_lock", "loop_ended"}));
    EXPECT_TRUE(logs.contains("[INFO] kiv: Kiv already running in this session"));
    EXPECT_FALSE(logs.contains("Stopping services"));
}

TEST(Engine, RequestStopFromAnotherThreadRestoresBrowsingBeforeTheLoopSeesIt) {
    Harness h;
    h.waits->hold = {"sense gap"};
    std::promise<void> running;
    // The gap can be waited for more than once, and a second set_value on the promise would throw,
    // hence the once_flag. It sits behind a shared pointer because a once_flag cannot be copied,
    // while a callable stored in a std::function must be.
    h.waits->on_wait = [&running, once = std::make_shared<std::once_flag>()](
                           const std::string& what, double) {
        if (what == "sense gap") std::call_once(*once, [&] { running.set_value(); });
    };
    auto engine = h.make();
    std::thread loop([&] { engine->run(); });
    ASSERT_EQ(running.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);

    // Taken once the loop has reached its gap, so the start steps lie before this mark and what
    // follows it belongs to the stop.
    const auto before = h.parts->calls().size();
    std::thread api([&] { engine->request_stop(); });
    api.join();
    loop.join();

    const Strings calls = h.parts->calls();
    const Strings after(calls.begin() + static_cast<long>(before), calls.end());
    // A last sense tick or a job may still land after the mark, as the tasks run beside the steps.
    // They are dropped before the lists are compared.
    const std::set<std::string> ticks = TASK_CALLS;
    Strings steps;
    for (const std::string& call : after) {
        if (!ticks.contains(call)) steps.push_back(call);
    }
    // The request's three calls come first although they were made on another thread: browsing is
    // restored before the loop takes its first stop step.
    EXPECT_EQ(steps, joined({REQUEST_STOP, STOP_ORDER}));
}

TEST(Engine, StopBeforeTheStartHasBegunOnlyRestores) {
    Harness h;
    auto engine = h.make();
    engine->request_stop();
    // run() is never called, so the calls can only come from request_stop itself, and they are
    // already recorded when it returns.
    EXPECT_EQ(h.parts->calls(), REQUEST_STOP);
}

// The store's close gets 0.8 s; a close that outruns it does not hold up the rest of the stop.
TEST(Engine, TheStoreClosesWithinItsBudget) {
    Harness h;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // Keeps the close busy until the test releases it. The 60 s limit only bounds a broken run; in
    // a good one the release comes first.
    h.parts->during("close_store", [released] { released.wait_for(std::chrono::seconds(60)); });
    // Makes the wait for the close end as timed out without real time passing, while the close is
    // in fact still blocked on its worker.
    h.waits->run_out = {"store close"};
    test::LogCapture logs;
    {
        auto engine = h.make();
        h.waits->on_wait = [e = engine.get()](const std::string& what, double) {
            if (what == "sense gap") e->request_stop();
        };
        EXPECT_EQ(engine->run().kind, EngineExit::Kind::stopped);
        // Drops the hook, which holds a plain pointer to the engine, before the engine goes at the
        // end of this block.
        h.waits->on_wait = nullptr;
        EXPECT_TRUE(logs.contains("[WARNING] kiv: Event store did not close in time"));
        EXPECT_TRUE(logs.contains("Kiv stopped. Normal browsing restored."));
        EXPECT_TRUE(h.parts->called("release_instance_lock"));
        // Must come before the block ends: the pool still has the blocked close on it, and the
        // engine's destructor would otherwise sit there until the 60 s limit.
        release.set_value();  // the engine's end waits for its pool
    }
    // A count of the waits would not show their length, so this looks for one that has both the
    // name and the 0.8 s.
    bool budget = false;
    for (const auto& w : h.waits->waits())
        budget = budget || (w.what == "store close" && w.seconds == 0.8);
    EXPECT_TRUE(budget);
}

TEST(Engine, ReadsItsStartSettingsFromTheStateAndTheSettings) {
    // Stored before the engine exists, because the state is read during the start.
    persist::save_state({{"hold_quiet_mode", ""},
                         {"hold_first_run_done", false},
                         {"hold_start_with_windows", false},
                         {"fire_drill_done", true},
                         {"last_fire_drill_pack", ""}});
    Harness h;
    h.config["hold"] = {{"quiet_mode_default", "strict"}};
    h.config["event_retention_days"] = 400;
    h.config["performance"]["event_flush_seconds"] = 5.0;
    h.config["performance"]["event_queue_max"] = 300;
    h.run();
    EXPECT_EQ(h.parts->moment->quiet_mode, "strict");
    EXPECT_TRUE(h.parts->called("set_start_with_windows"));
    EXPECT_TRUE(h.parts->called("seed_trap_memory:gift"));
    // 400 days were asked for and 365 arrive, so the retention is capped at a year. The flush time
    // and the queue size arrive as they were set.
    EXPECT_EQ(h.parts->records->store_settings.retention_days, 365);
    EXPECT_DOUBLE_EQ(h.parts->records->store_settings.flush_seconds, 5.0);
    EXPECT_EQ(h.parts->records->store_settings.queue_max, 300);
}

// Start with Windows may wait on the system's tool for 30 s: the engine is running without it.
TEST(Engine, StartUpDoesNotWaitForStartWithWindows) {
    persist::save_state({{"hold_first_run_done", false}, {"hold_start_with_windows", false}});
    Harness h;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // Atomic because a pool thread writes it and this one reads it.
    std::atomic<bool> ran_out = false;
    // The step blocks until the first sense gap releases it. Had the start waited for the step,
    // that gap could not be reached, the 60 s would pass and ran_out would turn true.
    h.parts->during("set_start_with_windows", [released, &ran_out] {
        ran_out = released.wait_for(std::chrono::seconds(60)) == std::future_status::timeout;
    });
    ReadySignal ready;
    {
        auto engine = h.make();
        bool released_once = false;
        h.waits->on_wait = [&](const std::string& what, double) {
            if (what != "sense gap") return;
            // Releasing a second time would throw, so a further gap before the loop ends skips
            // this. The release precedes the stop, so the step is free to finish while the engine
            // shuts down.
            if (!released_once) release.set_value();
            released_once = true;
            engine->request_stop();
        };
        EXPECT_EQ(engine->run(&ready).kind, EngineExit::Kind::stopped);
        // The hook refers to locals of this block, so it is taken out before they go.
        h.waits->on_wait = nullptr;
    }  // the engine's end waits for its pool
    EXPECT_TRUE(ready.is_set());
    EXPECT_TRUE(h.parts->called("set_start_with_windows"));
    // Read only after the block, when the pool has been joined and the step can no longer change
    // it.
    EXPECT_FALSE(ran_out);
}

TEST(Engine, LeavesTheQuietModeAndStartWithWindowsAloneOnADefaultState) {
    Harness h;
    // A default that differs from the normal one is set on purpose, so an engine that applied it
    // here would be caught by the first check below.
    h.config["hold"] = {{"quiet_mode_default", "strict"}};
    h.run();
    EXPECT_FALSE(h.parts->called("set_quiet_mode"));
    EXPECT_FALSE(h.parts->called("set_start_with_windows"));
    EXPECT_FALSE(h.parts->called("seed_trap_memory:gift"));
}

TEST(Engine, TheTrayAndTheApiReachTheEngine) {
    Harness h;
    auto engine = h.make();
    h.waits->on_wait = [&](const std::string& what, double) {
        // Calls what the engine gave the tray, from inside the loop's own wait, so a quit must
        // work without blocking the loop that has to carry it out.
        if (what == "sense gap") h.parts->act->tray_quit();  // "Quit Kiv"
    };
    EXPECT_EQ(engine->run().kind, EngineExit::Kind::stopped);
    EXPECT_TRUE(h.parts->called("stop_block_page"));
    // Calling an empty std::function throws, so the test ends here if the engine never handed over
    // its shutdown.
    ASSERT_TRUE(h.parts->api->shutdown);
    h.parts->api->shutdown();  // after the engine stopped: it only restores, and never fails
    // The signal handler must likewise stand a call after the stop. The engine object is still
    // alive here; only its loop has ended.
    h.parts->process->signal(15);
}

// The tray's "open" starts the API when it is not up yet, once, then opens the main window.
TEST(Engine, TheTraysOpenStartsTheApiOnceAndOpensTheWindow) {
    for (const bool api_loads : {true, false}) {
        SCOPED_TRACE(api_loads ? "API up" : "API unavailable");
        Harness h;
        h.parts->act->shell = true;
        if (!api_loads) h.parts->api->unavailable = Status::refused("unavailable", "no server");
        auto engine = h.make();
        // Both opens are made in the first gap and the stop waits for the second, so the opens are
        // asked for while the engine is running.
        int gaps = 0;
        h.waits->on_wait = [&](const std::string& what, double) {
            if (what != "sense gap") return;
            if (++gaps == 1) {
                h.parts->act->tray_open();
                h.parts->act->tray_open();
            } else {
                engine->request_stop();
            }
        };
        engine->run();
        const Strings calls = h.parts->calls();
        // An API that could not be loaded is tried again on every open.
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "load_api"), api_loads ? 1 : 3);
        // The one start comes from the engine's own start order; the two opens find the server up
        // and add none. Without a loaded API there is nothing to start, so the count stays at 0.
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "start_api_server"), api_loads ? 1 : 0);
        // The window is opened for each request, even when the API could not be loaded.
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "open_shell_main"), 2);
    }
}

// A stop signal (interrupt, terminate, and here log-off and shut-down): browsing is given back
// before anything else, then the queued events are written and sealed before the long stop.
TEST(Engine, ASignalRestoresAtOnceWritesTheQueueFirstAndStops) {
    Harness h;
    auto engine = h.make();
    h.waits->on_wait = [&](const std::string& what, double) {
        if (what == "sense gap") h.parts->process->signal(1);
    };
    EXPECT_EQ(engine->run().kind, EngineExit::Kind::stopped);
    // The signal adds one step to a plain stop, the flush between the request and the stop order.
    // "close_store" still comes in its usual late place.
    EXPECT_EQ(h.parts->calls_without(TASK_CALLS),
              joined({START_ORDER, REQUEST_STOP, {"flush_store"}, STOP_ORDER}));
    EXPECT_EQ(h.waits->count("store flush"), 1);
}

TEST(Engine, ASignalLogsAndStops) {
    // Also while starting: the start ends before browsers are pointed at Kiv.
    for (const char* moment : {"sense gap", "dashboard start"}) {
        SCOPED_TRACE(moment);
        Harness h;
        h.parts->api->up = false;  // so the start waits for the API
        auto engine = h.make();
        h.waits->on_wait = [&](const std::string& what, double) {
            // Compares text, since one side is a std::string. In the "dashboard start" round the
            // signal comes in the middle of the start, before the sense loop exists.
            if (what == moment) h.parts->process->signal(15);
        };
        test::LogCapture logs;
        EXPECT_EQ(engine->run().kind, EngineExit::Kind::stopped);
        EXPECT_TRUE(logs.contains("[INFO] kiv: Received signal 15, shutting down..."));
        EXPECT_TRUE(logs.contains("Kiv stopped. Normal browsing restored."));
        // A start cut short still goes through the stop order, so the store opened earlier is
        // closed in both rounds.
        EXPECT_TRUE(h.parts->called("close_store"));
        // Protection is expected only in the round that got through the start. The conversion to
        // std::string matters: comparing two character pointers would compare addresses, not
        // words.
        EXPECT_EQ(h.parts->called("enable_protection"), std::string(moment) == "sense gap");
    }
}

// The registry writes of the start and the stop run on the pool, so the loop keeps answering.
TEST(Engine, ClearsAndRestoresTheSystemSettingsOnAWorker) {
    Harness h;
    // The threads each call was seen on. A set is needed because "dns_shield_off" runs twice, once
    // for the request and once in the stop order.
    std::map<std::string, std::set<std::thread::id>> threads;
    for (const char* call : {"clear_policy_hive", "kiv_proxy_set", "dns_shield_off"})
        h.parts->during(call,
                        [&threads, call] { threads[call].insert(std::this_thread::get_id()); });
    auto engine = h.make();
    // Stopped from outside, as the tray's Quit does: the loop's own calls are the ones seen.
    h.waits->on_wait = [&](const std::string& what, double) {
        // A request made directly in this hook would restore on the loop's thread and put that
        // thread's id in the set. The helper thread avoids this, and joining it means the stop has
        // been asked for before the gap ends.
        if (what == "sense gap") std::thread([&] { engine->request_stop(); }).join();
    };
    engine->run();
    for (const char* call : {"clear_policy_hive", "kiv_proxy_set", "dns_shield_off"}) {
        SCOPED_TRACE(call);
        // Without this an unrecorded call would pass, since an empty set does not contain this
        // thread either.
        ASSERT_FALSE(threads[call].empty());
        EXPECT_FALSE(threads[call].contains(std::this_thread::get_id()));
    }
}

// A dashboard port another program holds: the failure says so, and no link or address is
// offered for a dashboard that is not there.
TEST(Engine, ADashboardPortThatCannotBeBoundOffersNoLink) {
    Harness h;
    // Only the binding fails: the API loads and its server start is still called, so what is
    // missing below depends on the port alone.
    h.parts->api->bound = false;
    test::LogCapture logs;
    EXPECT_EQ(h.run().kind, EngineExit::Kind::stopped);
    EXPECT_TRUE(h.parts->called("start_api_server"));
    EXPECT_FALSE(h.parts->called("offer_boot_link"));
    EXPECT_FALSE(logs.contains("Kiv UI on"));
}

// A taken port will not come free while the start waits: it goes on at once.
TEST(Engine, ADashboardPortThatCannotBeBoundCostsNoWait) {
    Harness h;
    h.parts->api->bound = false;
    // Makes the zero below mean something: an API that never answers costs 80 waits when it is
    // unavailable, so none here shows that the failed binding is what skips them.
    h.parts->api->up = false;
    EXPECT_EQ(h.run().kind, EngineExit::Kind::stopped);
    EXPECT_EQ(h.waits->count("dashboard start"), 0);
    EXPECT_FALSE(h.parts->called("api_started"));
    EXPECT_TRUE(h.parts->called("start_tray"));
}

TEST(Engine, RebuildsThePacOnAWorkerBeforeItGoesOn) {
    Harness h;
    // A default id stands for no thread, so the first check below also catches a rebuild that
    // never ran.
    std::thread::id rebuilt_on;
    h.parts->during("rebuild_pac", [&rebuilt_on] { rebuilt_on = std::this_thread::get_id(); });
    EXPECT_EQ(h.run().kind, EngineExit::Kind::stopped);
    // The engine loop runs on this thread; the rebuild walks the lists.
    EXPECT_NE(rebuilt_on, std::thread::id());
    EXPECT_NE(rebuilt_on, std::this_thread::get_id());
    // The two calls are neighbours in the full record, so the loop waited for the worker before
    // its next step. The background tasks cannot come between them, as they start later.
    EXPECT_EQ(h.parts->position("rebuild_pac") + 1, h.parts->position("tell_protection_port"));
}

TEST(Engine, ListeningCountsOnlyAProbeThatAnswersFalse) {
    // An empty function, meaning there is no probe to ask, counts as listening.
    EXPECT_TRUE(Engine::listening({}));
    EXPECT_TRUE(Engine::listening([] { return true; }));
    // A probe that breaks says nothing about the port, so it does not count as down. The written
    // return type is needed: a lambda that only throws would return void and not fit a bool probe.
    EXPECT_TRUE(Engine::listening([]() -> bool { throw std::runtime_error("probe broke"); }));
    EXPECT_FALSE(Engine::listening([] { return false; }));
}

TEST(Engine, LoadReportsAMissingSettingsFile) {
    // The failure comes back as a value: no engine, and an error text that names the path, so the
    // caller has no exception to handle.
    const auto load = Engine::load(std::filesystem::path("/nonexistent/kiv/settings.yaml"));
    EXPECT_EQ(load.engine, nullptr);
    EXPECT_NE(load.error.find("/nonexistent/kiv/settings.yaml"), std::string::npos);
}

}  // namespace
}  // namespace kiv::core
