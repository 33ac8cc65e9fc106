/*
 * Keeps a lasting count and a weekly count of held pauses. The readers work out the week from the
 * document and time they are given and write nothing; bump_vault_score does both counts and any
 * new week inside one state update.
 */
#include "core/moment/hold/held_count.h"

#include <algorithm>

#include "common/clock.h"
#include "core/moment/score/state_fields.h"
#include "core/persist/app_state.h"

namespace kiv::moment {
namespace {

// The end is inclusive: a week started at 1000 still runs at 605800 and has run out just after.
bool week_ran_out(const Json& document, double at) {
    const double start = state_seconds(document, persist::state::HELD_WEEK_START.name);
    return start <= 0 || start > at || at - start > HELD_WEEK_SECONDS;
}

}  // namespace

Json roll_held_week(const Json& document, double at) {
    if (!week_ran_out(document, at)) return Json::object();
    return persist::StateUpdates()
        .set(persist::state::HELD_WEEK_START, at)
        .set(persist::state::HELD_COUNT_WEEK, 0)
        .json();
}

std::int64_t held_this_week(const Json& document, double at) {
    if (week_ran_out(document, at)) return 0;
    return std::max<std::int64_t>(state_int(document, persist::state::HELD_COUNT_WEEK.name), 0);
}

double held_week_start(const Json& document, double at) {
    if (week_ran_out(document, at)) return at - HELD_WEEK_SECONDS;
    return state_seconds(document, persist::state::HELD_WEEK_START.name);
}

bool bump_vault_score() {
    const persist::StateSave saved = persist::update_state([](const Json& document) {
        // One reading of the clock serves both the roll and the count, so they agree on the week.
        const double at = now();
        const std::int64_t held =
            std::max<std::int64_t>(state_int(document, persist::state::VAULT_HELD_COUNT.name), 0);
        // Rolling comes first, since it puts the count at 0 and the put below must have the last
        // word. A new week ends at 1; a running one at 4 goes to 5.
        Json updates = roll_held_week(document, at);
        persist::put(updates, persist::state::VAULT_HELD_COUNT, held + 1);
        persist::put(updates, persist::state::HELD_COUNT_WEEK, held_this_week(document, at) + 1);
        return updates;
    });
    return saved.ok;
}

}  // namespace kiv::moment
