// The moment look: a Moment Score snapshot packed for the body record and the Check views.
// Pure; any thread. Until the moment subsystem is built it gives the calm look.
#pragma once

#include "common/json.h"
#include "core/moment/moment_score.h"

namespace kiv::moment {

// {band, score, check, reason, domain, unwanted_land, kicker, line, fact_line, ...}.
Json from_snap(const MomentSnapshot& snapshot);

}  // namespace kiv::moment
