/*
 * Turns the first command-line word into one action and that action into an exit status. The
 * one-shot commands do their work and return; only the engine command goes on to choose between
 * two thread plans. Without a loadable desktop shell the engine runs on the main thread. With one,
 * the engine gets its own thread, and the main thread waits for the ready signal, runs the shell
 * and then joins. Failed runs in both plans meet in one function that logs, restores browsing and
 * gives status 1, while a start that times out restores browsing itself.
 */
#include "core/engine/startup.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "common/logging.h"
#include "core/act/desktop_shell.h"
#include "core/engine/compile_lists.h"
#include "core/engine/engine_wiring.h"
#include "core/engine/running_engine.h"
#include "core/trackers/instance/session_mutex.h"
#include "core/trackers/protection/fail_open.h"
#include "platform/environment.h"
#include "platform/process_identity.h"
#include "platform/thread_name.h"

namespace kiv::core {
namespace {

auto log() { return kiv::log::get("kiv"); }

// Runs before the command word is looked at, so even help and version pass through it.
void prepare_process() {
    platform::set_environment_default("KIV_PRODUCT", "1");
    kiv::log::set_levels(kiv::log::Level::info);
    (void)platform::set_app_user_model_id("Kiv.Companion");
}

// Fills only the members left empty, so a test can replace one step and keep the rest. The code
// below calls these members unchecked, and calling an empty std::function throws.
void fill_defaults(StartupOptions& o) {
    if (!o.shell_loadable) o.shell_loadable = act::shell_toolkit_loadable;
    if (!o.make_engine) o.make_engine = [] { return Engine::load().engine; };
    if (!o.wait_ready)
        o.wait_ready = [](ReadySignal& ready, double seconds) { return ready.wait_for(seconds); };
    if (!o.shell_available) o.shell_available = act::shell_available;
    if (!o.run_shell) o.run_shell = act::run_shell_main;
    if (!o.run_sentinel) o.run_sentinel = trackers::run_safe_browse;
    if (!o.build_host_set) o.build_host_set = build_compact_host_set;
}

// A lock that cannot be had counts as success, status 0; a reported failure or a standard
// exception gives 1.
int compile_lists(const StartupOptions& options) {
    auto lock = trackers::try_global(trackers::compile_name(), 0);
    if (!lock) {
        log()->info("compile-lists skipped — lock held");
        return 0;
    }
    int status = 0;
    try {
        // The returned optional is the failure text, so an empty one means the build succeeded.
        if (auto failure = options.build_host_set()) {
            log()->error("compile-lists failed: {}", *failure);
            status = 1;
        }
    } catch (const std::exception& e) {
        log()->error("compile-lists failed: {}", e.what());
        status = 1;
    }
    // Both outcomes of the build come through here, which is why the catch sets a status instead
    // of returning.
    trackers::release_global(lock);
    return status;
}

// The non-urgent restore, through the engine's parts when there is an engine.
void restore_after_failure(const std::shared_ptr<Engine>& engine) {
    // There is no engine when making it failed, or when the wait timed out before it was made; the
    // default parts then do the restore.
    if (engine) {
        engine->restore_browsing(false);
        return;
    }
    restore_browsing(*default_protection_parts(), false);
}

// Maps how the engine ended to the exit status.
int status_for(const EngineExit& exit, const std::shared_ptr<Engine>& engine) {
    // Not a pure mapping: each path that returns 1 also restores browsing first. A listen failure
    // with os_error set gets the port advice; one without it breaks out to the general message
    // below, so {listen_failed, false, "x"} logs "Kiv stopped on a failure: x".
    switch (exit.kind) {
        case EngineExit::Kind::stopped:
        case EngineExit::Kind::already_running:
            return 0;
        case EngineExit::Kind::listen_failed:
            if (exit.os_error) {
                log()->error("Could not start Kiv (port already in use?): {}", exit.error);
                log()->error("Close other Kiv windows, or change dns_port / proxy_port in config");
                restore_after_failure(engine);
                return 1;
            }
            break;
        case EngineExit::Kind::failed:
            break;
    }
    log()->error("Kiv stopped on a failure: {}", exit.error);
    restore_after_failure(engine);
    return 1;
}

int run_on_main_thread(const StartupOptions& options) {
    // Declared outside the try so that, when run() throws, the handler still restores through this
    // engine; if make_engine() threw, it is null.
    std::shared_ptr<Engine> engine;
    try {
        engine = options.make_engine();
        if (!engine)
            return status_for({EngineExit::Kind::failed, false, "the engine could not be made"},
                              nullptr);
        // No ready signal is passed, because no other thread waits for this engine.
        return status_for(engine->run(nullptr), engine);
    } catch (const std::exception& e) {
        return status_for({EngineExit::Kind::failed, false, e.what()}, engine);
    }
}

// What the main thread and "kiv-engine" share: written by the engine thread before it sets
// the ready signal, read by the main thread after it.
struct EngineThread {
    std::mutex mutex;
    // Set before the engine runs, so the main thread can reach it while the run is still going on.
    std::shared_ptr<Engine> engine;
    // Stays empty after a normal stop and for a copy that was already running; `ended` alone marks
    // those.
    std::optional<EngineExit> failure;
    bool ended = false;
};

StartupOutcome run_with_shell(const StartupOptions& options) {
    // Both objects are shared and make_engine is copied into the thread, because after a time-out
    // the thread is detached and may outlive this call and its options.
    auto ready = std::make_shared<ReadySignal>();
    auto shared = std::make_shared<EngineThread>();
    std::thread thread([ready, shared, make_engine = options.make_engine] {
        platform::set_thread_name("kiv-engine");
        std::optional<EngineExit> failure;
        try {
            auto engine = make_engine();
            {
                std::lock_guard lock(shared->mutex);
                shared->engine = engine;
            }
            if (!engine) {
                failure =
                    EngineExit{EngineExit::Kind::failed, false, "the engine could not be made"};
            } else if (EngineExit exit = engine->run(ready.get());
                       exit.kind == EngineExit::Kind::listen_failed ||
                       exit.kind == EngineExit::Kind::failed) {
                failure = exit;
            }
        } catch (const std::exception& e) {
            failure = EngineExit{EngineExit::Kind::failed, false, e.what()};
        }
        {
            // Failure and end are written under one lock, so a reader never sees the end without
            // the failure that caused it.
            std::lock_guard lock(shared->mutex);
            shared->failure = failure;
            shared->ended = true;
        }
        // Reached on failures too, so an engine that dies early wakes the main thread at once
        // instead of leaving it to wait out the time-out, 120 seconds by default.
        ready->set();
    });

    if (!options.wait_ready(*ready, options.ready_timeout_seconds)) {
        log()->error("Kiv did not start in time");
        // Takes a copy under the lock and restores outside it, so the engine thread is not held up
        // by the restore.
        std::shared_ptr<Engine> engine;
        {
            std::lock_guard lock(shared->mutex);
            engine = shared->engine;
        }
        restore_after_failure(engine);
        // A join could block for as long as the engine hangs, and destroying a thread that is
        // still joinable would terminate the process.
        thread.detach();
        return {1, true};
    }

    // Gives the exit status once the outcome is known, or nothing while the engine runs on. A
    // failure also triggers the restore inside status_for; since the first call returns early on
    // any status, that happens at most once per start.
    auto finished = [&]() -> std::optional<int> {
        std::lock_guard lock(shared->mutex);
        // Checked before `ended`, because a failed run sets both and would otherwise read as
        // status 0.
        if (shared->failure) return status_for(*shared->failure, shared->engine);
        // A second copy reports ready at once and ends; it opens no window.
        if (shared->ended || (shared->engine && shared->engine->second_copy())) return 0;
        return std::nullopt;
    };
    if (auto status = finished()) {
        thread.join();
        return {*status, false};
    }
    try {
        // An unavailable shell, or one that throws, does not end the engine: control goes on to
        // the join either way.
        if (options.shell_available()) options.run_shell();
    } catch (const std::exception& e) {
        log()->warn("desktop shell ended: {}", e.what());
    }
    thread.join();
    // The thread has written its result by now, so this second look turns a failure during the
    // shell's life into status 1.
    return {finished().value_or(0), false};
}

}  // namespace

StartupOutcome run_startup(const std::vector<std::string>& args, StartupOptions options) {
    prepare_process();
    fill_defaults(options);
    switch (command_for(args)) {
        case Command::help:
            std::fputs(help_text().c_str(), stdout);
            return {0, false};
        case Command::link:
            return {print_boot_link(), false};
        case Command::version:
            // The version is printed by pointer and length, so it needs no terminating zero.
            std::printf("kiv %.*s\n", static_cast<int>(KIV_VERSION.size()), KIV_VERSION.data());
            return {0, false};
        case Command::unknown:
            std::fprintf(stderr, "kiv: unknown word \"%s\"\n", args.front().c_str());
            std::fputs(help_text().c_str(), stderr);
            return {USAGE_STATUS, false};
        case Command::safe_browse:
            return {options.run_sentinel(), false};
        case Command::protection_word:
            return {trackers::run_protection_word(args), false};
        case Command::off:
            return {turn_protection_off(args), false};
        case Command::compile_lists:
            return {compile_lists(options), false};
        case Command::engine:
            break;
    }
    // Only the engine command gets this far; every other case has returned.
    if (options.shell_loadable()) return run_with_shell(options);
    return {run_on_main_thread(options), false};
}

}  // namespace kiv::core
