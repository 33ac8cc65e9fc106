/*
 * Answers both questions quietly: no text is risky and no snapshot opens a pause.
 */
#include "core/moment/money_pause.h"

#include "common/logging.h"

namespace kiv::moment {

ClipboardRisk clipboard_metadata_risky(std::string_view) { return {}; }

std::optional<MoneyPause> maybe_create_from_evaluation(const MomentSnapshot& snapshot,
                                                       std::string_view source) {
    // A snapshot without a domain logs an empty one; the empty result tells callers no pause
    // exists.
    kiv::log::get("money_pause")
        ->debug("money pause not built yet: no pause for {} from {}", snapshot.domain.value_or(""),
                source);
    return std::nullopt;
}

}  // namespace kiv::moment
