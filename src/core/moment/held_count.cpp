/*
 * Keeps a lifetime count and a weekly count of holds in the app state. Reading never writes: a
 * week that ran out simply reads as 0 until the next bump stores a new start.
 */
#include "core/moment/held_count.h"

#include <algorithm>

#include "common/clock.h"
#include "core/moment/state_fields.h"
#include "core/persist/app_state.h"

namespace kiv::moment {
namespace {

// A start that was never set, or that lies in the future after the clock was set back, also counts
// as run out.
bool week_ran_out(const Json& document, double at) {
    const double start = state_seconds(document, "held_week_start");
    return start <= 0 || start > at || at - start > HELD_WEEK_SECONDS;
}

}  // namespace

Json roll_held_week(const Json& document, double at) {
    if (!week_ran_out(document, at)) return Json::object();
    return Json{{"held_week_start", at}, {"held_count_week", 0}};
}

std::int64_t held_this_week(const Json& document, double at) {
    if (week_ran_out(document, at)) return 0;
    return std::max<std::int64_t>(state_int(document, "held_count_week"), 0);
}

bool bump_vault_score() {
    const persist::StateSave saved = persist::update_state([](const Json& document) {
        const double at = now();
        const std::int64_t held =
            std::max<std::int64_t>(state_int(document, "vault_held_count"), 0);
        Json updates = roll_held_week(document, at);
        updates["vault_held_count"] = held + 1;
        // Reads the old document, so after a rollover this gives 0 + 1 and replaces the zero that
        // roll_held_week put in.
        updates["held_count_week"] = held_this_week(document, at) + 1;
        return updates;
    });
    return saved.ok;
}

}  // namespace kiv::moment
