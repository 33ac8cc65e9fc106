// The feed line written when a money pause is resolved: a practice line for a fire drill, else
// the Check's line for the pause's surface, its own feed line, or a plain line for the answer.
// Any thread (the resolving step's); the line and the drill flag are one write of the state file.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/check/feed_highlights.h"

namespace kiv::moment {

// The pause as its feed line needs it, filled by the resolving step.
struct ResolvedPause {
    std::string domain;
    std::string check_surface;                   // as for the decision log; may be empty
    std::string legit_verdict;                   // the pause's Check verdict; may be empty
    std::string feed_check;                      // the pause's own feed line; may be empty
    std::optional<std::string> fire_drill_pack;  // set for a practice pause
    // The facts of the hold row the bank note is composed from; none writes no row.
    std::optional<check::HoldFacts> hold;
};

// The line for the pause answered with `vault_action`, saved as `last_feed_line` with the
// pause's hold row (a practice pause also sets `fire_drill_done`) in one write; a failed save
// still gives the line.
std::string resolve_feed_line(const ResolvedPause& pause, std::string_view vault_action);

}  // namespace kiv::moment
