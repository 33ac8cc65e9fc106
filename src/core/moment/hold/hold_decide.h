// The one door for every answer to a held row of the feed: a pending money pause, a pending
// heads-up site alert, or a stored network event (a feed row "evt-<id>"). Each place decides on
// the host it holds itself, never on one the caller names, so an answer can only ever reach what
// the person was shown; an id that names nothing still open answers that the Check is closed.
// Any thread but the engine loop: answers write the state file and the list manager's files, and
// an event is read through the store's writer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "common/json.h"
#include "core/moment/alerts/site_alerts.h"
#include "core/moment/pause/pause_answers.h"
#include "core/moment/pause/pause_collaborators.h"
#include "core/persist/event_store.h"
#include "core/trackers/lists/blocklist_manager.h"

namespace kiv::moment {

inline constexpr std::string_view DECIDE_INVALID = "Invalid decision";
inline constexpr std::string_view DECIDE_NO_DOMAIN = "Domain required for network decisions";
inline constexpr std::string_view DECIDE_NOT_APPLIED = "Could not apply decision";
inline constexpr std::string_view EVENT_HOLD_PREFIX = "evt-";

// What a network row's answer did to its host.
struct NetworkDecision {
    std::string decision;  // allow or deny
    std::string domain;
    std::string message;  // "Allowed <domain>." or "Stopped <domain>."

    Json to_json() const;  // {ok true, decision, domain, message}
};

struct DecideRefusal {
    std::string error;

    Json to_json() const;  // {ok false, error}
};

// The answer of the place the decision went, unchanged, or the decide step's own refusal.
struct HoldDecideAnswer {
    std::variant<DecideRefusal, PauseResolution, AlertAnswer, NetworkDecision> answer;

    bool ok() const;
    std::string error() const;  // the refusal's text; empty when ok
    Json to_json() const;
};

// The store id a feed row "evt-<id>" names: the prefix and a positive whole number in plain
// digits; none for any other id.
std::optional<std::int64_t> event_hold_id(std::string_view hold_id);

// Decides with one of allow, deny, abort, proceed, accept, keep_secured, keep, continue or stop
// (trimmed, any case). A pending pause goes to resolve_pause with the gate nonce; a pending
// alert to its store, and an alert stopped blocks the alert's own host (reason
// "hold_site_stop"); an "evt-<id>" of a stored event approves or blocks that event's host and
// logs a "network" decision row (reason "hold_deny" for a block). Without a list manager a
// network row is refused with DECIDE_NOT_APPLIED. `lists` and `store` may be null.
HoldDecideAnswer decide(trackers::BlocklistManager* lists, persist::EventStore* store,
                        std::string_view hold_id, std::string_view word,
                        std::string_view gate_nonce = {},
                        const PauseCollaborators& with = default_pause_collaborators());

}  // namespace kiv::moment
