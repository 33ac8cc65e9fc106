// The moment engine's pause answer, network intake, quiet mode and start-with-Windows switch, as
// the engine and the event flow call them (the pause question itself is pause_question.h). Runs
// on the caller's thread; the flow hands the network intake to a worker, never the engine loop.
// Not built yet: the start-with-Windows switch, brought by the moment subsystem. Meanwhile it
// only logs.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"
#include "core/trackers/verdict/pause_verdict.h"

namespace kiv::moment {

using trackers::PauseVerdict;

// The network intake (ingest.h) with the event type as source, fetching allowed for the network
// sources, without the tray. The flow ignores the result, so it gives none here; a quiet tip is
// logged.
void on_network_event(std::string_view event_type, std::string_view host, std::string_view category,
                      const Json& details);

// The state's `hold_quiet_mode`: "soft", "normal" or "strict"; anything else reads "soft".
std::string get_quiet_mode();

// Keeps "soft", "normal" or "strict" (anything else becomes "soft"); gives the mode kept.
std::string set_quiet_mode(std::string_view mode);

// Writes `hold_start_with_windows` and registers the program's start at log-on.
Json set_start_with_windows(bool on);

}  // namespace kiv::moment
