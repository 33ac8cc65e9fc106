// The quiet-day streak of the state file (`quiet_day_streak`, `quiet_day_last`): days in a row,
// on the PC's local calendar, that passed without a hold. Any thread: each touch is one
// read-modify-write of the state file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/json.h"

namespace kiv::moment {

struct QuietStreak {
    std::int64_t quiet_day_streak = 0;
    std::string quiet_day_last;      // local date, year-month-day; empty before the first touch
    std::optional<std::int64_t> xp;  // the quiet-day award; none when nothing was awarded

    Json to_json() const;
};

// A day with a hold only stamps today (the streak neither counts it nor breaks). A quiet day
// first touched today adds one after yesterday, restarts at one after a gap or an unreadable
// date, and keeps the streak when the last day lies ahead; touching the same day again changes
// nothing.
QuietStreak touch_quiet_streak(bool day_had_hold = false);

}  // namespace kiv::moment
