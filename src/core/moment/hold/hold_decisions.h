// The log of hold decisions in the state file (`hold_decisions`): one row per answered pause or
// decided network hold, newest first, at most HOLD_DECISIONS_KEEP. Any thread: each write is one
// read-modify-write of the state file.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"

namespace kiv::moment {

inline constexpr std::size_t HOLD_DECISIONS_KEEP = 100;

enum class HoldDecision { allow, deny };

// The hold as the log needs it, filled by the resolving step or the decide endpoint.
struct DecidedHold {
    std::string id;          // may be empty for a network hold
    std::string hold_class;  // "money" for a pause, "network" for a network hold
    std::string domain;
    std::optional<std::string> vault_action;  // keep_secured, accept, ...; none for a network hold
    std::string source;
    // The hold's own Check surface, else its details', else its Check result's; may be empty.
    std::string check_surface;
};

// One entry of `hold_decisions`.
struct HoldDecisionRow {
    std::string id;
    std::string hold_class;
    std::string domain;
    std::string decision;  // "allow" or "deny"
    std::optional<std::string> vault_action;
    std::string check_surface;
    std::string outcome;  // outcome_label of the vault action
    double at = 0.0;      // Unix seconds
    std::string source;

    Json to_json() const;
    // A stored row as read back; a missing or mistyped key reads as its empty form. None for an
    // entry that is no object.
    static std::optional<HoldDecisionRow> from_json(const Json& stored);
};

// keep_secured "Keep me safe", accept "continued", trust_site "trusted", this_was_me "this was
// me"; any other word is its own label.
std::string outcome_label(std::string_view vault_action);

// Puts the row first in the log (rolling the held week when it ran out) and gives it; none when
// the state could not be saved.
std::optional<HoldDecisionRow> record_decision(const DecidedHold& hold, HoldDecision decision);

}  // namespace kiv::moment
