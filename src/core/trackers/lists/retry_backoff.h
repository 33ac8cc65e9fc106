// How long a refresh loop waits before its next run: its whole period after a run where every
// list came; after a run where some failed, a retry that starts at a few minutes and doubles
// with each failed run in a row, never past the period. One per loop, on the engine loop.
#pragma once

namespace kiv::trackers {

inline constexpr double FIRST_RETRY_SECONDS = 5 * 60.0;

class RetryBackoff {
public:
    explicit RetryBackoff(double period_seconds) : period_seconds_(period_seconds) {}

    // Seconds until the next run, after a run where every list came or not.
    double after_run(bool all_came);
    // The wait before the first run: the whole period.
    double period() const { return period_seconds_; }

private:
    double period_seconds_;
    int failed_runs_ = 0;  // in a row
};

}  // namespace kiv::trackers
