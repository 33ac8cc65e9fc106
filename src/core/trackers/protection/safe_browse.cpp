/*
 * Probes Kiv's listeners once per period and turns Kiv's settings off after enough silent rounds
 * in a row. run_sentinel takes a named lock, returns early if there is nothing to guard, and then
 * alternates a pause with sentinel_round until that returns false. The count of misses lives in
 * one Probing value that the loop passes to each round, together with the ports it was counted
 * against.
 */
#include "core/trackers/protection/safe_browse.h"

#include <exception>
#include <thread>

#include "common/logging.h"
#include "core/settings/folders.h"
#include "core/trackers/protection/pid_files.h"
#include "core/trackers/protection/sentinel_probe.h"
#include "platform/child_process.h"
#include "platform/named_lock.h"

namespace kiv::trackers {
namespace {

auto log() { return kiv::log::get("browser_protection"); }

constexpr const char* SENTINEL_LOCK = "Local\\Kiv-safe-browse";

struct Probing {
    GuardPorts ports;
    int misses = 0;
};

bool answered(const ProtectionCalls& calls, const GuardPorts& ports) {
    // One answer is enough, and DNS goes first, so the proxy is tried only when DNS is silent or
    // has no recorded port.
    return (ports.dns > 0 && dns_answers(ports.dns)) || calls.proxy_port_open(ports.proxy);
}

// No engine runs and Kiv's settings are off.
bool nothing_to_guard(const ProtectionCalls& calls) {
    return !calls.is_hold_proxy_active() && !live_kiv_process(engine_pid_file());
}

// One round; false when the sentinel has nothing left to guard.
bool sentinel_round(const ProtectionCalls& calls, Probing& probing) {
    // With the settings off there is nothing to restore, but a live engine may turn them on later,
    // so the sentinel stays for as long as one runs.
    if (!calls.is_hold_proxy_active()) return live_kiv_process(engine_pid_file()).has_value();
    const GuardPorts ports = guard_ports();
    // A miss counted against ports the engine has left says nothing about the new ones.
    if (ports.dns != probing.ports.dns || ports.proxy != probing.ports.proxy) probing = {ports, 0};
    if (answered(calls, ports)) {
        probing.misses = 0;
        return true;
    }
    // With a limit of 2, the first silent round makes the count 1 and changes nothing; the second
    // makes it 2 and restores.
    if (++probing.misses >= SILENT_PROBES_TO_RESTORE) {
        log()->warn("Kiv DNS/proxy silent. Restoring DIRECT browsing");
        calls.disable({.from_watch = true, .urgent = true});
        // Counting starts over, so if the settings are still on, another two silent rounds lead to
        // another attempt.
        probing.misses = 0;
    }
    return true;
}

}  // namespace

int run_sentinel(const SentinelOptions& options) {
    auto lock = platform::try_acquire(SENTINEL_LOCK);
    if (!lock.ok()) {
        // A timeout means another sentinel holds the lock, which is a normal end and not an error.
        if (lock.status.code == ErrorCode::wait_timeout) return 0;
        log()->debug("safe-browse lock failed: {}", lock.status.detail);
        return 1;
    }
    try {
        options.calls.configure_defaults();
    } catch (const std::exception& e) {
        log()->debug("safe-browse configure failed: {}", e.what());
    }
    Probing probing;
    // Checked before the first pause, so a needless sentinel does not linger for a whole period.
    if (nothing_to_guard(options.calls)) return 0;
    for (;;) {
        if (options.pause) {
            options.pause(options.period);
        } else {
            std::this_thread::sleep_for(options.period);
        }
        try {
            if (!sentinel_round(options.calls, probing)) return 0;
        } catch (const std::exception& e) {
            log()->debug("safe-browse round failed: {}", e.what());
        }
    }
}

bool spawn_safe_browse() {
    const auto child = platform::start_self_detached({"safe-browse"}, core::app_root());
    if (!child.ok()) log()->debug("spawn safe-browse failed: {}", child.status.detail);
    return child.ok();
}

}  // namespace kiv::trackers
