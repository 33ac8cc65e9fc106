#include "core/moment/money_pause.h"

#include "common/logging.h"

namespace kiv::moment {

bool is_trusted_money_host(std::string_view) { return false; }

ClipboardRisk clipboard_metadata_risky(std::string_view) { return {}; }

void sync_band_actions(MomentSnapshot& snapshot) {
    const bool held = snapshot.band == "hold" || snapshot.band == "full";
    snapshot.should_pause = held;
    snapshot.should_block = held;
    snapshot.should_whisper = snapshot.band == "whisper";
    snapshot.require_ritual = snapshot.band == "full" || snapshot.require_ritual.value_or(false);
}

void apply_soft_leave_on(MomentSnapshot&, std::string_view, std::string_view) {}

std::optional<MoneyPause> maybe_create_from_evaluation(const MomentSnapshot& snapshot,
                                                       std::string_view source) {
    kiv::log::get("money_pause")
        ->debug("money pause not built yet: no pause for {} from {}", snapshot.domain.value_or(""),
                source);
    return std::nullopt;
}

}  // namespace kiv::moment
