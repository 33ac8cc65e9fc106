// The hourly budget of whispers (quiet heads-ups): at most two in any 3600 s. The gate asks
// whether one is left; the parts that show a whisper take one. Any thread: own mutex.
#pragma once

namespace kiv::moment {

inline constexpr int WHISPER_MAX_PER_HOUR = 2;
inline constexpr double WHISPER_BUDGET_SECONDS = 3600;

// Fewer than two whispers were given in the last 3600 s.
bool whisper_budget_ok();

// Takes one whisper when the budget allows; false when it is spent.
bool consume_whisper();

}  // namespace kiv::moment
