/*
 * Keeps the times of recent whispers in one shared budget, dropping outdated ones before each
 * count under the lock.
 */
#include "core/moment/alerts/whisper_budget.h"

#include <algorithm>
#include <array>
#include <mutex>

#include "common/clock.h"

namespace kiv::moment {
namespace {

struct Budget {
    std::mutex mutex;
    std::array<double, WHISPER_MAX_PER_HOUR> given{};  // oldest first
    int count = 0;

    // Forgets whispers 3600 s old or older.
    void forget_old(double t) {
        // Survivors move to the front in order. With times 0 and 1800 at t = 3600, the first goes,
        // 1800 moves to slot 0 and count becomes 1.
        const auto live = std::remove_if(given.begin(), given.begin() + count, [t](double at) {
            return t - at >= WHISPER_BUDGET_SECONDS;
        });
        count = static_cast<int>(live - given.begin());
    }
};
Budget& budget() {
    static Budget instance;
    return instance;
}

}  // namespace

bool whisper_budget_ok() {
    Budget& b = budget();
    std::lock_guard lock(b.mutex);
    b.forget_old(now());
    return b.count < WHISPER_MAX_PER_HOUR;
}

// Checks the budget itself, because `whisper_budget_ok` reserves nothing and another thread may
// take the last one in between.
bool consume_whisper() {
    Budget& b = budget();
    std::lock_guard lock(b.mutex);
    const double t = now();
    b.forget_old(t);
    if (b.count >= WHISPER_MAX_PER_HOUR) return false;
    b.given[static_cast<std::size_t>(b.count++)] = t;
    return true;
}

}  // namespace kiv::moment
