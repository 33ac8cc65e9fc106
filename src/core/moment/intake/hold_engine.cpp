/*
 * Forwards network events to the network intake and keeps the quiet mode in the app state,
 * normalising the word both when it is read and when it is written.
 */
#include "core/moment/intake/hold_engine.h"

#include "core/moment/intake/network_intake.h"
#include "core/moment/score/quiet_mode.h"
#include "core/persist/app_state.h"

namespace kiv::moment {
namespace {
std::string quiet_mode_word(std::string_view mode) {
    return std::string(to_text(quiet_mode_or_soft(mode)));
}
}  // namespace

void on_network_event(std::string_view event_type, std::string_view host, std::string_view category,
                      const Json& details) {
    ingest_network_event(event_type, host, category, details);
}

std::string get_quiet_mode() {
    const Json stored = persist::get(persist::state::HOLD_QUIET_MODE);
    // A stored value of another type is treated as an empty word instead of being converted.
    return quiet_mode_word(stored.is_string() ? stored.get<std::string>() : std::string());
}

std::string set_quiet_mode(std::string_view mode) {
    const std::string kept = quiet_mode_word(mode);
    persist::patch(persist::state::HOLD_QUIET_MODE, kept);
    // Gives the word as stored, which may differ from the one passed in.
    return kept;
}

}  // namespace kiv::moment
