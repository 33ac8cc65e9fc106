/*
 * Puts the held and quiet-day counts together with the progression's wording. The counts come from
 * one loaded state document, while the level line, next reward and waiting level-up are asked of
 * the progression separately.
 */
#include "core/moment/hold/scoreboard.h"

#include <algorithm>

#include <fmt/format.h>

#include "common/clock.h"
#include "core/moment/hold/held_count.h"
#include "core/moment/score/state_fields.h"
#include "core/persist/app_state.h"
#include "core/tissue/progression.h"

namespace kiv::moment {
namespace {

std::string held_line(std::int64_t held) {
    if (held <= 0) return "I'm on. I only tap you if a link, pay page, or download looks rushed.";
    // A count of 1 reads "1 Kiv Check", and 3 reads "3 Kiv Checks".
    return fmt::format("I held {} Kiv Check{}. Then you're good.", held, held == 1 ? "" : "s");
}

}  // namespace

Json Scoreboard::to_json() const {
    return Json{{"vault_held_count", vault_held_count},
                {"held_this_week", held_this_week},
                {"quiet_day_streak", quiet_day_streak},
                {"line", line},
                {"held_line", held_line},
                {"next_unlock_line", next_unlock_line},
                {"level_up", level_up}};
}

Scoreboard scoreboard() {
    const Json document = persist::load_state();
    Scoreboard board;
    // A negative stored count is shown as 0, and so is a negative streak below.
    board.vault_held_count =
        std::max<std::int64_t>(state_int(document, persist::state::VAULT_HELD_COUNT.name), 0);
    board.held_this_week = held_this_week(document, now());
    board.quiet_day_streak =
        std::max<std::int64_t>(state_int(document, persist::state::QUIET_DAY_STREAK.name), 0);
    const Json progress = tissue::progression_snapshot().to_json();
    board.line = progress["line"].get<std::string>();
    const Json& next = progress["next_reward"];
    // A next reward that is not an object means none is left, so its label is read only after this
    // test.
    board.next_unlock_line =
        next.is_object() ? "Next: " + next["label"].get<std::string>() : "Looks unlocked";
    // No waiting level-up is served as null.
    board.level_up = tissue::peek_level_up().value_or(Json(nullptr));
    // Uses the count already raised to at least 0, so the sentence and the number shown agree.
    board.held_line = held_line(board.vault_held_count);
    return board;
}

}  // namespace kiv::moment
