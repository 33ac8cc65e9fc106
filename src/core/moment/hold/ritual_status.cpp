/*
 * Gathers what the card of one pending pause shows. The pause is looked up by its id, completed in
 * place with help fields and script words, and timed against its cool period. The finished pause
 * and the family card are then moved into the status, so everything read from them has to be
 * copied out first.
 */
#include "core/moment/hold/ritual_status.h"

#include "common/clock.h"
#include "core/moment/intake/hold_engine.h"
#include "core/moment/pause/pause_gate.h"
#include "core/moment/pause/pending_pauses.h"

namespace kiv::moment {
namespace {

void fill_if_empty(std::string& field, const std::string& value) {
    if (field.empty()) field = value;
}

}  // namespace

Json RitualStatus::to_json() const {
    if (!pending) return {{"ok", false}, {"pending", false}};
    Json listed = Json::array();
    for (const moment::ChecklistItem& item : checklist) listed.push_back(item.to_json());
    // A missing hold or family is served as null, but a missing bridge as an empty object.
    return {{"ok", ok},
            {"pending", pending},
            {"hold", hold ? hold->to_json() : Json(nullptr)},
            {"family", family ? family->to_json() : Json(nullptr)},
            {"ask_two", ask_two},
            {"help_mode", help_mode},
            {"message_fee_usd", message_fee_usd},
            {"slm_ready", slm_ready},
            {"slm_label", slm_label},
            {"message_label", message_label},
            {"bridge", bridge ? bridge->to_json() : Json::object()},
            {"checklist", listed},
            {"seconds", seconds},
            {"cool_until", cool_until},
            {"ready", ready},
            {"surface", surface}};
}

RitualStatus ritual_status(std::string_view hold_id, const PauseCollaborators& with) {
    FamilyCard family = get_family();
    std::optional<MoneyPause> pending = get_pending_with(hold_id, with);
    // The default status has both ok and pending false, which to_json() serves as the short
    // answer.
    if (!pending) return {};

    // A reference into the optional, so the filling below changes the very pause that is handed
    // over at the end.
    MoneyPause& hold = *pending;
    fill_help_fields(hold);
    const PauseScriptLines script = with.script(hold.reason, hold.domain, hold.details);
    // Words the pause already carries stay. The education line has three steps: the pause's own,
    // the script's, then the default, so the order of the two calls matters.
    fill_if_empty(hold.headline, script.headline);
    fill_if_empty(hold.plain, script.plain);
    fill_if_empty(hold.education_line, script.education_line);
    fill_if_empty(hold.education_line, std::string(RITUAL_EDUCATION_DEFAULT));
    fill_if_empty(hold.script_id, script.script_id);

    // A pause without its own cool seconds takes those of the quiet mode in force at this call, so
    // that fallback can change between calls.
    const int seconds =
        hold.cool_seconds > 0 ? hold.cool_seconds : cool_seconds_for_mode(get_quiet_mode());
    const double now = kiv::now();
    // A set end time counts from its very second, while the fallback must be passed: with an end
    // at 1030 the pause is ready at 1030, but created at 1000 with 30 seconds it is ready only
    // after 1030.
    const bool ready =
        hold.cool_until > 0 ? now >= hold.cool_until : now > hold.created_at + seconds;
    RitualStatus status{.ok = true,
                        .pending = true,
                        .ask_two = family.ask_two,
                        .help_mode = hold.help_mode,
                        .message_fee_usd = hold.message_fee_usd,
                        .slm_ready = hold.slm_ready,
                        .slm_label = hold.slm_label,
                        .message_label = hold.message_label,
                        .bridge = hold.bridge,
                        .checklist = moment::verify_checklist(),
                        .seconds = seconds,
                        .cool_until = hold.cool_until,
                        .ready = ready};
    // Moved last, since the initialiser above reads the family card, and the pause through its
    // reference.
    status.family = std::move(family);
    status.hold = std::move(pending);
    return status;
}

}  // namespace kiv::moment
