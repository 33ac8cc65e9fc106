/*
 * Answers each hold call on the spot and keeps no state between calls: the host check returns a
 * default verdict, and the other calls write a debug line.
 */
#include "core/moment/hold_engine.h"

#include "common/logging.h"

namespace kiv::moment {
namespace {
auto log() { return kiv::log::get("hold_engine"); }
}  // namespace

PauseVerdict check_pause_hostname(std::string_view) { return {}; }

void on_network_event(std::string_view event_type, std::string_view host, std::string_view category,
                      const Json&) {
    log()->debug("network intake not built yet: {} {} {}", event_type, host, category);
}

std::string set_quiet_mode(std::string_view mode) {
    // The match is exact and case-sensitive: "strict" is returned as it is, while "Strict", an
    // empty word or an unknown one becomes "soft".
    const std::string kept =
        (mode == "soft" || mode == "normal" || mode == "strict") ? std::string(mode) : "soft";
    log()->debug("quiet mode not built yet: would keep {}", kept);
    return kept;
}

Json set_start_with_windows(bool on) {
    log()->debug("start with Windows not built yet: would set {}", on);
    return {{"ok", false},
            {"start_with_windows", on},
            {"applied", false},
            {"message", "not available"}};
}

}  // namespace kiv::moment
