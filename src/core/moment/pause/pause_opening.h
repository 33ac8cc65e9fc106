// Opening a money pause: dedupe, merging into an open pause of the same story, or building a
// new record with its cool timer and gate nonce, then storing, counting, announcing and
// covering it. Any thread but the engine loop (the effects may write files and notices).
#pragma once

#include <optional>
#include <string_view>

#include "core/moment/pause/money_pause.h"
#include "core/moment/pause/pause_collaborators.h"

namespace kiv::moment {

inline constexpr double DEDUP_SECONDS = 180;      // one opening per story in this time
inline constexpr double DEDUP_KEY_SECONDS = 900;  // dedupe keys are forgotten after this
inline constexpr std::string_view COOL_HINT = "Just a second\u2026";
inline constexpr int PRACTICE_COOL_SECONDS = 6;  // a fire drill's cool timer, whatever the mode
inline constexpr std::string_view PRACTICE_COOL_HINT = "Short practice\u2026";

// A copy of the new or merged pending pause; none when refused as a repeat or when the secure
// random source failed.
std::optional<MoneyPause> create_pause(
    const PauseRequest& request, const PauseCollaborators& with = default_pause_collaborators());

// Stores the screen look on a pending pause; markers that light no risk marker (or none at
// all) store `could_not_see`. False when no pending pause has the id.
bool attach_screen_look(std::string_view hold_id, const std::optional<PageMarkers>& markers);

}  // namespace kiv::moment
