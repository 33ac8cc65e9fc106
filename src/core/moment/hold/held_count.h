// The held counters of the state file: `vault_held_count` since installation and
// `held_count_week` for the running week, which starts at `held_week_start` and lasts 604 800 s
// from the first pause (or logged decision) after the previous week ran out. Any thread: every
// change is one read-modify-write of the state file.
#pragma once

#include <cstdint>

#include "common/json.h"

namespace kiv::moment {

inline constexpr double HELD_WEEK_SECONDS = 604800.0;

// Counts one held pause (when a pause opens, and again when one that is no practice is answered
// with Keep me safe), starting a new week first when the last one ran out. False when the state
// could not be saved.
bool bump_vault_score();

// The week keys `document` needs at `at`: a new week (start `at`, count 0) when there is none
// yet, it ran out, or it starts in the future (a clock set back); else an empty object.
Json roll_held_week(const Json& document, double at);

// The week's count as of `at`: 0 once the stored week ran out, also before anything rolls it.
std::int64_t held_this_week(const Json& document, double at);

// The start of the week running at `at`: the stored one while it runs, else one week before
// `at` (no week yet, or it ran out before anything rolled it).
double held_week_start(const Json& document, double at);

}  // namespace kiv::moment
