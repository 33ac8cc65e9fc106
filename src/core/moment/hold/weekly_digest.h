// The weekly digest of what was held: the week's decision rows counted by hold class, the
// newest of them, and the scoreboard. The week is the held counters' own (held_count.h). Reads
// the state file only; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "common/json.h"
#include "core/moment/hold/hold_decisions.h"
#include "core/moment/hold/scoreboard.h"

namespace kiv::moment {

inline constexpr std::size_t DIGEST_RECENT_ROWS = 12;

struct WeeklyDigest {
    // The week's held count, else (when that is 0) the number of the week's decision rows.
    std::int64_t held_this_week = 0;
    std::map<std::string, std::int64_t> by_class;  // a row without a class counts as network
    Scoreboard score;
    std::vector<HoldDecisionRow> recent;  // the week's newest rows, newest first
    double week_started_at = 0;           // Unix seconds

    // {ok true, held_this_week, vault_held_count, quiet_day_streak, by_class, line, held_line,
    // next_unlock_line, score, recent, week_started_at}
    Json to_json() const;
};

WeeklyDigest weekly_digest();

}  // namespace kiv::moment
