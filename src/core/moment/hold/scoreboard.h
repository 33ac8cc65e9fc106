// The scoreboard of held pauses and quiet days, as the pulse, the weekly digest and the score
// route read it. Any thread; reads the state file only.
#pragma once

#include <cstdint>
#include <string>

#include "common/json.h"

namespace kiv::moment {

struct Scoreboard {
    std::int64_t vault_held_count = 0;
    std::int64_t held_this_week = 0;  // 0 once the held week ran out
    std::int64_t quiet_day_streak = 0;
    std::string line;  // the progression's level line
    std::string held_line;
    std::string next_unlock_line;  // the next reward's label, or that all are unlocked
    Json level_up = nullptr;       // the waiting level-up, none while the rewards view is off

    Json to_json() const;
};

Scoreboard scoreboard();

}  // namespace kiv::moment
