/*
 * Gathers the hold page's switches into one card and saves changes to four of them. A change is
 * first collected as a patch, then saved, and the card is read back afterwards, so the answer
 * shows the stored state and not the request.
 */
#include "core/moment/hold/hold_controls.h"

#include "core/moment/intake/hold_engine.h"
#include "core/moment/score/state_fields.h"
#include "core/persist/app_state.h"

namespace kiv::moment {

Json HoldControls::to_json() const {
    Json choices = Json::array();
    for (const voice::ModeChoice& mode : modes) choices.push_back(mode.to_json());
    return {{"quiet_mode", quiet_mode},
            {"start_with_windows", start_with_windows},
            {"edge_bar_enabled", edge_bar_enabled},
            {"rewards_ui_enabled", rewards_ui_enabled},
            {"notifications_enabled", notifications_enabled},
            {"activity_notifications_enabled", activity_notifications_enabled},
            {"modes", std::move(choices)}};
}

Json ControlsSave::to_json() const {
    Json out{{"ok", ok}};
    if (!ok) out["error"] = error;
    // The controls are merged in beside `ok` and `error`; no control has either name, so the
    // outcome is not overwritten.
    out.update(controls.to_json());
    return out;
}

HoldControls get_controls() {
    namespace state = persist::state;
    // The five flags come from this one document; the quiet mode has its own reader.
    const Json document = persist::load_state();
    HoldControls controls;
    controls.quiet_mode = get_quiet_mode();
    controls.start_with_windows = state_flag(document, state::HOLD_START_WITH_WINDOWS);
    controls.edge_bar_enabled = state_flag(document, state::EDGE_BAR_ENABLED);
    controls.rewards_ui_enabled = state_flag(document, state::REWARDS_UI_ENABLED);
    controls.notifications_enabled = state_flag(document, state::NOTIFICATIONS_ENABLED);
    controls.activity_notifications_enabled =
        state_flag(document, state::ACTIVITY_NOTIFICATIONS_ENABLED);
    controls.modes = voice::mode_choices();
    return controls;
}

ControlsSave set_leave_on_flags(const LeaveOnFlags& flags) {
    namespace state = persist::state;
    persist::StateUpdates patch;
    // Tests whether the switch was given, not its value, so a given false is saved as a change.
    if (flags.edge_bar_enabled) patch.set(state::EDGE_BAR_ENABLED, *flags.edge_bar_enabled);
    if (flags.rewards_ui_enabled) {
        patch.set(state::REWARDS_UI_ENABLED, *flags.rewards_ui_enabled);
        // Goes into the same patch as the switch, so both are saved together. Turning the view on
        // leaves the notice alone.
        if (!*flags.rewards_ui_enabled) patch.set(state::PENDING_LEVEL_UP, Json(nullptr));
    }
    if (flags.notifications_enabled)
        patch.set(state::NOTIFICATIONS_ENABLED, *flags.notifications_enabled);
    if (flags.activity_notifications_enabled)
        patch.set(state::ACTIVITY_NOTIFICATIONS_ENABLED, *flags.activity_notifications_enabled);
    ControlsSave result{.ok = true};
    const Json updates = patch.json();
    // With no switch given the file is not written and `ok` keeps its initial true.
    if (!updates.empty()) {
        const persist::StateSave saved = persist::try_save_state(updates);
        if (!saved.ok) {
            result.ok = false;
            result.error = CONTROLS_NOT_SAVED_LINE;
        }
    }
    // Runs after a failed save too, so the caller can put its switches back to what is stored.
    result.controls = get_controls();
    return result;
}

}  // namespace kiv::moment
