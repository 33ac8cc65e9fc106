// One switch fixed when the program is built: with it on, no trusted list shortcuts the moment
// engine (the money skip list, learned trust, the habit tails and the safe tails). Off.
#pragma once

namespace kiv::trackers {

inline constexpr bool NO_TRUST_REVIEW = false;

constexpr bool no_trust() { return NO_TRUST_REVIEW; }

}  // namespace kiv::trackers
