/*
 * A call copies the probe out under the mutex, runs it unlocked, then locks again to store the
 * answer with the time read before the probe ran. Replacing the probe resets that time, which
 * makes the kept answer stale.
 */
#include "core/moment/score/rush_probe.h"

#include <exception>
#include <limits>
#include <mutex>
#include <utility>

#include "common/clock.h"
#include "common/logging.h"
#include "core/sense/pc/pc_clear.h"

namespace kiv::moment {
namespace {

struct Probe {
    std::mutex mutex;
    std::function<bool()> ask = [] { return sense::rush_live(); };
    double asked_at = -std::numeric_limits<double>::infinity();
    bool live = false;
};
Probe& probe() {
    static Probe instance;
    return instance;
}

bool ask_probe(const std::function<bool()>& ask) {
    try {
        return ask();
    } catch (const std::exception& e) {
        kiv::log::get("moment_score")->debug("remote-tool probe failed: {}", e.what());
        return false;
    }
}

}  // namespace

bool rush_live_now() {
    Probe& p = probe();
    const double t = now();
    std::function<bool()> ask;
    {
        std::lock_guard lock(p.mutex);
        // With asked_at at 100.0, a call at 100.9 reuses the answer and one at 101.0 asks again.
        // The first test covers a clock set back: the negative difference would otherwise keep the
        // old answer until the clock caught up.
        if (t >= p.asked_at && t - p.asked_at < RUSH_PROBE_SECONDS) return p.live;
        ask = p.ask;
    }
    // Unlocked: the probe may read the score, and two callers at once may both ask.
    const bool live = ask_probe(ask);
    std::lock_guard lock(p.mutex);
    p.live = live;
    p.asked_at = t;
    return live;
}

void use_rush_probe(std::function<bool()> ask) {
    Probe& p = probe();
    std::lock_guard lock(p.mutex);
    p.ask = ask ? std::move(ask) : [] { return sense::rush_live(); };
    p.asked_at = -std::numeric_limits<double>::infinity();
}

}  // namespace kiv::moment
