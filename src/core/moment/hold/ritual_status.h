// The status of a pending pause as its card needs it: the pause completed with the help fields
// and its script's words, the family card, and whether the cool timer has run out. Reads the
// pending store and the state file; changes nothing but may drop expired pauses on the way.
// Any thread but the engine loop.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/moment/hold/family_card.h"
#include "core/moment/pause/comfort_help.h"
#include "core/moment/pause/money_pause.h"
#include "core/moment/pause/pause_collaborators.h"

namespace kiv::moment {

inline constexpr std::string_view RITUAL_EDUCATION_DEFAULT =
    "A short pause helps when a payment feels unexpected.";

struct RitualStatus {
    bool ok = false;
    bool pending = false;  // false, with nothing else set, when the id names no pending pause
    std::optional<MoneyPause> hold;
    std::optional<FamilyCard> family;
    Json ask_two = Json::array();  // the family card's help links
    std::string help_mode = "slm";
    int message_fee_usd = 0;
    bool slm_ready = false;
    std::string slm_label = "Ask Kiv";
    std::string message_label = "Message a friend ($10)";
    std::optional<moment::BridgeHelp> bridge;
    std::vector<moment::ChecklistItem> checklist;
    int seconds = 0;        // the pause's cool seconds, else the current quiet mode's
    double cool_until = 0;  // the pause's, else 0
    bool ready = false;     // the cool timer has run out
    std::string surface = "check";

    // {ok false, pending false} alone when no pause is pending. The hold's gate nonce is
    // withheld: only the pending list serves it.
    Json to_json() const;
};

RitualStatus ritual_status(std::string_view hold_id,
                           const PauseCollaborators& with = default_pause_collaborators());

}  // namespace kiv::moment
