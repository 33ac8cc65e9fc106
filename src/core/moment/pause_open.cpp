/*
 * Answers each request to open a pause with none, after a debug line naming domain and source.
 */
#include "core/moment/pause_open.h"

#include "common/logging.h"

namespace kiv::moment {

std::optional<MoneyPause> create_pause(const PauseOpenAsk& ask) {
    kiv::log::get("money_pause")
        ->debug("pause store not built yet: no pause for {} from {}", ask.domain, ask.source);
    return std::nullopt;
}

}  // namespace kiv::moment
