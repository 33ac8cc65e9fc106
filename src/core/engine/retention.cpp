/*
 * Settles the number of days at start from the stored state or the settings, and passes later
 * choices on to the compliance code.
 */
#include "core/engine/retention.h"

#include <cmath>
#include <optional>

#include "core/persist/app_state.h"

namespace kiv::core {
namespace {

// Takes 30 and 30.0, but not 30.5, true or "30". The 1e15 limit keeps the cast within long long.
std::optional<long long> whole_number(const Json* value) {
    if (value == nullptr || value->is_boolean() || !value->is_number()) return std::nullopt;
    if (value->is_number_integer()) return value->get<long long>();
    const double d = value->get<double>();
    if (!std::isfinite(d) || d != std::floor(d) || std::fabs(d) > 1e15) return std::nullopt;
    return static_cast<long long>(d);
}

}  // namespace

int clamp_retention_days(long long days) { return act::clamp_retention(days); }

int start_retention_days(const EngineConfig& config) {
    const Json state = persist::load_state();
    const Json* chosen = persist::member(state, persist::state::EVENT_RETENTION_CHOSEN);
    const std::optional<long long> stored =
        whole_number(persist::member(state, persist::state::EVENT_RETENTION_DAYS));
    long long days = DEFAULT_RETENTION_DAYS;
    // A stored number alone does not prove a choice, because the write-back below also stores the
    // settings' value; the flag tells them apart.
    if (chosen != nullptr && chosen->is_boolean() && chosen->get<bool>() && stored &&
        *stored != 0) {
        days = *stored;
    } else {
        days = config.settings.event_retention_days;
    }
    const int kept = clamp_retention_days(days);
    // Written only when missing or changed: a stored 365 that is still the result costs no write.
    if (!stored || *stored != kept) persist::patch(persist::state::EVENT_RETENTION_DAYS, kept);
    return kept;
}

int choose_retention_days(long long days) {
    return act::set_retention_days(days, nullptr).retention_days;
}

}  // namespace kiv::core
