/*
 * Turns each event into a debug line and keeps none, so newest_cut_host answers nullopt whatever
 * span is asked.
 */
#include "core/trackers/live_feed.h"

#include "common/logging.h"

namespace kiv::trackers {

void note_event(std::string_view event_type, std::string_view host, std::string_view, const Json&) {
    kiv::log::get("live_feed")->debug("live feed not built yet: {} {}", event_type, host);
}

std::optional<std::string> newest_cut_host(double) { return std::nullopt; }

}  // namespace kiv::trackers
