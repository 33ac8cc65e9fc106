/*
 * Loads the state once and walks its decision rows, keeping those of the running week to fill the
 * class counts and the short recent list. The scoreboard and the week's held counter are then
 * added, and the number of rows found stands in for a counter of 0.
 */
#include "core/moment/hold/weekly_digest.h"

#include "common/clock.h"
#include "core/moment/hold/held_count.h"
#include "core/persist/app_state.h"

namespace kiv::moment {

Json WeeklyDigest::to_json() const {
    Json classes = Json::object();
    for (const auto& [hold_class, count] : by_class) classes[hold_class] = count;
    Json rows = Json::array();
    for (const HoldDecisionRow& row : recent) rows.push_back(row.to_json());
    return {{"ok", true},
            {"held_this_week", held_this_week},
            {"vault_held_count", score.vault_held_count},
            {"quiet_day_streak", score.quiet_day_streak},
            {"by_class", std::move(classes)},
            {"line", score.line},
            {"held_line", score.held_line},
            {"next_unlock_line", score.next_unlock_line},
            {"score", score.to_json()},
            {"recent", std::move(rows)},
            {"week_started_at", week_started_at}};
}

WeeklyDigest weekly_digest() {
    const Json document = persist::load_state();
    const double at = now();
    WeeklyDigest digest;
    // The same `document` and `at` serve the week's start here and the held count below, so both
    // speak of the same week even if the call runs across its boundary.
    digest.week_started_at = held_week_start(document, at);
    std::int64_t week_rows = 0;
    if (const Json* rows = persist::member(document, persist::state::HOLD_DECISIONS);
        rows != nullptr && rows->is_array()) {
        for (const Json& stored : *rows) {
            const std::optional<HoldDecisionRow> row = HoldDecisionRow::from_json(stored);
            // Rows that cannot be parsed are skipped, not fatal. A row exactly at the week's start
            // counts.
            if (!row || row->at < digest.week_started_at) continue;
            ++week_rows;
            ++digest.by_class[row->hold_class.empty() ? "network" : row->hold_class];
            // Takes rows in stored order and stops at the limit, while the counting goes on: 20
            // rows this week give 12 here and class counts that add up to 20.
            if (digest.recent.size() < DIGEST_RECENT_ROWS) digest.recent.push_back(*row);
        }
    }
    digest.score = scoreboard();
    digest.held_this_week = held_this_week(document, at);
    if (digest.held_this_week == 0) digest.held_this_week = week_rows;
    return digest;
}

}  // namespace kiv::moment
