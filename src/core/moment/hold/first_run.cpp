/*
 * Reports how far the first run has got, from the state file's flags and the family word, and
 * saves its completion. The status is read afresh on each call, so a call after a successful
 * mark_first_run_done sees the new flags.
 */
#include "core/moment/hold/first_run.h"

#include "core/moment/score/state_fields.h"
#include "core/persist/family_secrets.h"
#include "core/voice/kiv_voice_lines.h"

namespace kiv::moment {

Json FirstRunStatus::to_json() const {
    // `ok` is true whatever the flags say, and the voice lines are constants.
    return {{"ok", true},
            {"done", done},
            {"fire_drill_done", fire_drill_done},
            {"starts_with_windows", starts_with_windows},
            {"house_key_set", house_key_set},
            {"house_key_unread", house_key_unread},
            {"promise", voice::FIRST_RUN},
            {"message", voice::FIRST_RUN_HINT},
            {"limit", voice::FIRST_RUN_LIMIT},
            {"how_it_works", Json::array()},
            {"honest_summary", ""}};
}

FirstRunStatus first_run_status() {
    namespace state = persist::state;
    const Json document = persist::load_state();
    const persist::FamilyCodeword word = persist::family_codeword();
    // An unreadable word counts as not set, so house_key_set and house_key_unread are never both
    // true.
    return {.done = state_flag(document, state::HOLD_FIRST_RUN_DONE),
            .fire_drill_done = state_flag(document, state::FIRE_DRILL_DONE),
            .starts_with_windows = state_flag(document, state::HOLD_START_WITH_WINDOWS),
            .house_key_set = !word.word.empty() && !word.unreadable,
            .house_key_unread = word.unreadable};
}

persist::StateSave mark_first_run_done() {
    // Finishing also turns the start-with-Windows flag on, even if it was stored as off.
    return persist::try_save_state(persist::StateUpdates()
                                       .set(persist::state::HOLD_FIRST_RUN_DONE, true)
                                       .set(persist::state::HOLD_START_WITH_WINDOWS, true)
                                       .json());
}

}  // namespace kiv::moment
