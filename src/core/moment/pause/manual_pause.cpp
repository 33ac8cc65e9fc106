/*
 * Builds a full-band request around the person's note and passes it to create_pause, at most
 * twice.
 */
#include "core/moment/pause/manual_pause.h"

#include <cmath>
#include <string>

#include "common/clock.h"
#include "core/moment/pause/pause_opening.h"

namespace kiv::moment {

std::optional<MoneyPause> start_manual_pause(std::string_view note,
                                             const PauseCollaborators& with) {
    PauseRequest request{.source = "manual",
                         .reason = std::string(MANUAL_PAUSE_REASON),
                         .details = PauseDetails{.note = std::string(note)},
                         .require_ritual = true,
                         .band = "full"};
    if (std::optional<MoneyPause> opened = create_pause(request, with)) return opened;
    // The cast follows floor, so a clock at 1700000000.9 gives the host manual-1700000000; two
    // retries within the same second therefore carry the same host.
    const auto seconds = static_cast<long long>(std::floor(kiv::now()));
    request.domain = "manual-" + std::to_string(seconds);
    return create_pause(request, with);
}

}  // namespace kiv::moment
