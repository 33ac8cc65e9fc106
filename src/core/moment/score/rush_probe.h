// Whether a remote-access tool is live, asked through one shared probe whose answer is kept for
// about a second: the pause question and the score ask it for many hosts a second, and the
// probe itself reads the process list. Any thread; the probe never runs under the cache's
// mutex, so it may read the Moment Score.
#pragma once

#include <functional>

namespace kiv::moment {

inline constexpr double RUSH_PROBE_SECONDS = 1.0;

// The probe's answer, asked again once the kept one is a second old. A failing probe counts
// as no remote tool.
bool rush_live_now();

// Replaces the probe (pc_clear's rush_live when none is given) and forgets the kept answer.
// For tests.
void use_rush_probe(std::function<bool()> probe);

}  // namespace kiv::moment
