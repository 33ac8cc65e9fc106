// The moment engine's pause answer, network intake, quiet mode and start-with-Windows switch, as
// the engine and the event flow call them (the pause question itself is pause_question.h). Runs
// on the caller's thread; the flow hands the network intake to a worker, never the engine loop.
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

// Stores `hold_start_with_windows`, then registers or removes the program's start at log-on:
// {ok, start_with_windows, applied, message}. Blocks up to 30 s; never on the engine loop.
// Defined with its steps in core/moment/hold/start_with_windows.cpp.
Json set_start_with_windows(bool on);

}  // namespace kiv::moment
