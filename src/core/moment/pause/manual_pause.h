// The pause a person starts by hand before paying: a full pause with the ritual and no host.
// Any thread but the engine loop (opening writes the state file and sends notices).
#pragma once

#include <optional>
#include <string_view>

#include "core/moment/pause/money_pause.h"
#include "core/moment/pause/pause_collaborators.h"

namespace kiv::moment {

inline constexpr std::string_view MANUAL_PAUSE_REASON = "lock_payment";

// Opens the pause with the note; a second one within the store's dedupe time opens on the host
// "manual-" + the Unix time in whole seconds. None when the store refuses that too.
std::optional<MoneyPause> start_manual_pause(
    std::string_view note = {}, const PauseCollaborators& with = default_pause_collaborators());

}  // namespace kiv::moment
