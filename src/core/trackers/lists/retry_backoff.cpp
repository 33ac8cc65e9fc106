#include "core/trackers/lists/retry_backoff.h"

#include <cmath>

namespace kiv::trackers {

double RetryBackoff::after_run(bool all_came) {
    if (all_came) {
        failed_runs_ = 0;
        return period_seconds_;
    }
    const double retry = FIRST_RETRY_SECONDS * std::ldexp(1.0, failed_runs_);
    // Once it reaches the period it stays there, so the doubling never overflows.
    if (retry >= period_seconds_) return period_seconds_;
    ++failed_runs_;
    return retry;
}

}  // namespace kiv::trackers
