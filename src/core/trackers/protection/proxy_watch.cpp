/*
 * Waits on the live engine's process in short slices from a process of its own, and undoes Kiv's
 * settings once that process has ended and the proxy port is closed. run_watch records itself in
 * watch_pid_file, then repeats watch_round, whose Round value says whether to go again at once,
 * pause first or return. start_watch is the engine's side: under one mutex it remembers the child
 * it started, ends a watch recorded by another process and spawns a new one. That pid file ties
 * the sides together, so the old one is cleared before the spawn.
 */
#include "core/trackers/protection/proxy_watch.h"

#include <exception>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "common/logging.h"
#include "core/settings/folders.h"
#include "core/trackers/protection/pid_files.h"
#include "core/trackers/protection/sentinel_probe.h"
#include "platform/child_process.h"

namespace kiv::trackers {
namespace {

auto log() { return kiv::log::get("browser_protection"); }

constexpr std::chrono::milliseconds OLD_WATCH_END_WAIT{100};

void pause_for(const WatchOptions& options, std::chrono::milliseconds length) {
    if (options.pause) {
        options.pause(length);
    } else {
        std::this_thread::sleep_for(length);
    }
}

// Kiv's settings on while its proxy port is closed: browsing would go nowhere.
void restore_if_left_on(const ProtectionCalls& calls, const char* line) {
    if (!calls.is_hold_proxy_active() || calls.proxy_port_open(guard_ports().proxy)) return;
    log()->warn("{}", line);
    calls.disable({.from_watch = true, .urgent = true});
}

// The id test keeps a process from waiting on itself or ending itself when the pid file names it.
bool is_other(const std::optional<platform::ProcessRecord>& process, int self) {
    return process && process->pid != self;
}

enum class Round { again, pause, end };

Round watch_round(const WatchOptions& options, int self) {
    const ProtectionCalls& calls = options.calls;
    if (const auto engine = live_kiv_process(engine_pid_file()); is_other(engine, self)) {
        if (options.waiting_on) options.waiting_on(engine->pid);
        // Still alive after one slice (400 ms by default) means going round again, which reads the
        // pid file afresh.
        if (platform::wait_for_exit(*engine, options.engine_wait) == platform::ProcessWait::alive)
            return Round::again;
        // A new engine may have recorded itself during the wait; restoring now would take the
        // settings away from it.
        if (is_other(live_kiv_process(engine_pid_file()), self)) return Round::again;
        restore_if_left_on(calls, "Kiv ended. Restoring browsing");
        calls.clear_stale_dns_shield(false);
        return Round::again;
    }
    restore_if_left_on(calls, "Kiv proxy leftover. Restoring browsing");
    calls.clear_stale_dns_shield(false);
    // Settings still on here mean the port answers or the restore did not take, so the watch stays
    // and tries again.
    return calls.is_hold_proxy_active() ? Round::pause : Round::end;
}

struct StartedWatch {
    std::mutex mutex;
    std::optional<platform::ProcessRecord> process;
};

StartedWatch& started_watch() {
    static StartedWatch started;
    return started;
}

}  // namespace

int run_watch(const WatchOptions& options) {
    const int self = platform::this_process().pid;
    if (is_other(live_kiv_process(watch_pid_file()), self)) return 0;
    (void)write_pid_file(watch_pid_file(), platform::this_process());
    try {
        options.calls.clear_stale_if_orphaned();
    } catch (const std::exception& e) {
        log()->debug("watch clear-stale failed: {}", e.what());
    }
    for (;;) {
        // Preset to pause, so a round that throws is retried after round_pause and not in a tight
        // loop.
        Round round = Round::pause;
        try {
            round = watch_round(options, self);
        } catch (const std::exception& e) {
            log()->debug("watch round failed: {}", e.what());
        }
        if (round == Round::end) return 0;
        if (round == Round::pause) pause_for(options, options.round_pause);
    }
}

bool start_watch() {
    StartedWatch& started = started_watch();
    std::lock_guard lock(started.mutex);
    if (started.process && platform::same_process(*started.process)) return true;
    const int self = platform::this_process().pid;
    // The old watch has to be gone from the file before the spawn: a new watch that finds another
    // live one recorded there returns 0 at once.
    if (const auto old = live_kiv_process(watch_pid_file()); is_other(old, self)) {
        if (platform::terminate_process(*old).ok())
            (void)platform::wait_for_exit(*old, OLD_WATCH_END_WAIT);
        std::error_code ignored;
        std::filesystem::remove(watch_pid_file(), ignored);
    }
    const auto child = platform::start_self_detached({"watch"}, core::app_root());
    if (!child.ok()) {
        log()->warn("Could not start proxy safety watch");
        return false;
    }
    started.process = platform::describe_process(child.value);
    return true;
}

}  // namespace kiv::trackers
