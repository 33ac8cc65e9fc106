/*
 * Turns an answered hold into a log row and puts it at the head of the list in the state file.
 * record_decision fills the row, takes its outcome text from outcome_label and saves it in one
 * update_state call together with the held week's changes. to_json and from_json share the same
 * keys, so a stored row reads back field by field.
 */
#include "core/moment/hold/hold_decisions.h"

#include <array>
#include <utility>

#include "common/clock.h"
#include "core/moment/hold/held_count.h"
#include "core/persist/app_state.h"

namespace kiv::moment {
namespace {

struct OutcomeLabel {
    std::string_view action;
    std::string_view label;
};

// Matched exactly, case included. The array size is part of the type, so a fifth label needs the 4
// raised with it.
constexpr std::array<OutcomeLabel, 4> OUTCOME_LABELS = {{
    {"keep_secured", "Keep me safe"},
    {"accept", "continued"},
    {"trust_site", "trusted"},
    {"this_was_me", "this was me"},
}};

}  // namespace

// A row without a vault action still carries the key, as null; from_json takes only a string
// there, so null reads back as none.
Json HoldDecisionRow::to_json() const {
    return Json{{"id", id},
                {"hold_class", hold_class},
                {"domain", domain},
                {"decision", decision},
                {"vault_action", vault_action ? Json(*vault_action) : Json(nullptr)},
                {"check_surface", check_surface},
                {"outcome", outcome},
                {"at", at},
                {"source", source}};
}

std::optional<HoldDecisionRow> HoldDecisionRow::from_json(const Json& stored) {
    if (!stored.is_object()) return std::nullopt;
    HoldDecisionRow row;
    row.id = string_member(stored, "id");
    row.hold_class = string_member(stored, "hold_class");
    row.domain = string_member(stored, "domain");
    row.decision = string_member(stored, "decision");
    if (const Json* action = find_member(stored, "vault_action"); action && action->is_string())
        row.vault_action = action->get<std::string>();
    row.check_surface = string_member(stored, "check_surface");
    row.outcome = string_member(stored, "outcome");
    row.at = number_member(stored, "at");
    row.source = string_member(stored, "source");
    return row;
}

std::string outcome_label(std::string_view vault_action) {
    for (const OutcomeLabel& entry : OUTCOME_LABELS) {
        if (entry.action == vault_action) return std::string(entry.label);
    }
    return std::string(vault_action);
}

// A hold without a vault action asks for the label of "", which matches no entry, so its outcome
// is empty.
std::optional<HoldDecisionRow> record_decision(const DecidedHold& hold, HoldDecision decision) {
    HoldDecisionRow row{hold.id,
                        hold.hold_class,
                        hold.domain,
                        decision == HoldDecision::allow ? "allow" : "deny",
                        hold.vault_action,
                        hold.check_surface,
                        outcome_label(hold.vault_action.value_or("")),
                        now(),
                        hold.source};
    // The updates start from what roll_held_week gives and then gain the log, so both land in the
    // same save. Both use row.at, so the week and the row agree on the moment.
    const persist::StateSave saved = persist::update_state([&row](const Json& document) {
        Json updates = roll_held_week(document, row.at);
        Json rows = Json::array({row.to_json()});
        if (const Json* stored = persist::member(document, persist::state::HOLD_DECISIONS);
            stored != nullptr && stored->is_array()) {
            // Old rows are copied as they stand. With 100 stored, the new row and the first 99
            // stay and the oldest drops out. A stored value that is no array is replaced by a list
            // of the new row alone.
            for (const Json& old : *stored) {
                if (rows.size() >= HOLD_DECISIONS_KEEP) break;
                rows.push_back(old);
            }
        }
        persist::put(updates, persist::state::HOLD_DECISIONS, std::move(rows));
        return updates;
    });
    if (!saved.ok) return std::nullopt;
    return row;
}

}  // namespace kiv::moment
