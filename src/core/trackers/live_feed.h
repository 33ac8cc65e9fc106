// The live block feed: the recent cuts the dashboard and the tray show. Any thread. Until the
// network guard builds it, notes only log and there is never a recent cut.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"

namespace kiv::trackers {

void note_event(std::string_view event_type, std::string_view host, std::string_view category,
                const Json& details);

// The host of the newest cut within the last `seconds`; none when there is none.
std::optional<std::string> newest_cut_host(double seconds);

}  // namespace kiv::trackers
