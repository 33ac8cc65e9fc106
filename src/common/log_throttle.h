// Lets a fault that repeats be logged at most once per gap: the first occurrence gives a line
// at once, later ones are counted until the gap has passed since the last line, and the next
// line carries the count. Time comes from the replaceable clock. Any thread; the lock guards the
// count only, so the caller writes its line with nothing held.
#pragma once

#include <mutex>
#include <optional>

namespace kiv {

class LogThrottle {
public:
    explicit LogThrottle(double gap_seconds) : gap_seconds_(gap_seconds) {}
    LogThrottle(const LogThrottle&) = delete;
    LogThrottle& operator=(const LogThrottle&) = delete;

    // Counts one occurrence. When a line is due, gives how many occurrences it reports (this
    // one and those counted since the last line) and starts counting afresh.
    std::optional<long long> note();

private:
    const double gap_seconds_;
    std::mutex mutex_;
    long long unreported_ = 0;            // guarded by mutex_
    std::optional<double> last_line_at_;  // guarded by mutex_
};

}  // namespace kiv
