#include "common/log_throttle.h"

#include "common/clock.h"

namespace kiv {

std::optional<long long> LogThrottle::note() {
    const double at = now();
    std::lock_guard lock(mutex_);
    ++unreported_;
    // A clock set back counts as a gap passed, so a line is never held back for long.
    if (last_line_at_ && at >= *last_line_at_ && at - *last_line_at_ < gap_seconds_)
        return std::nullopt;
    last_line_at_ = at;
    const long long count = unreported_;
    unreported_ = 0;
    return count;
}

}  // namespace kiv
