/*
 * Keeps the quiet-day streak with one state update per touch. The stored date is compared with
 * today's local date inside the update, which yields the new streak and date. The quiet-day award
 * is asked for only afterwards, once a newly counted day has been saved.
 */
#include "core/moment/hold/quiet_streak.h"

#include <chrono>
#include <ctime>

#include <fmt/format.h>

#include "common/clock.h"
#include "core/moment/score/state_fields.h"
#include "core/persist/app_state.h"
#include "core/tissue/progression.h"
#include "platform/local_time.h"

namespace kiv::moment {
namespace {

using std::chrono::sys_days;
using std::chrono::year_month_day;

// The C calendar counts years from 1900 and months from 0, hence the two offsets.
year_month_day local_today() {
    const std::tm day = platform::local_time(static_cast<std::time_t>(now()));
    return year_month_day{std::chrono::year(day.tm_year + 1900),
                          std::chrono::month(static_cast<unsigned>(day.tm_mon + 1)),
                          std::chrono::day(static_cast<unsigned>(day.tm_mday))};
}

std::string iso_date(const year_month_day& date) {
    return fmt::format("{:04d}-{:02d}-{:02d}", static_cast<int>(date.year()),
                       static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
}

// "YYYY-MM-DD" of a real calendar day, else none.
std::optional<year_month_day> parse_iso_date(const std::string& text) {
    // The length is checked before any character is read. With digits proved at the eight other
    // places, the number conversions below cannot throw.
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
    for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
    }
    const year_month_day date{
        std::chrono::year(std::stoi(text.substr(0, 4))),
        std::chrono::month(static_cast<unsigned>(std::stoi(text.substr(5, 2)))),
        std::chrono::day(static_cast<unsigned>(std::stoi(text.substr(8, 2))))};
    // Refuses well-formed dates that do not exist, such as "2023-02-30".
    if (!date.ok()) return std::nullopt;
    return date;
}

}  // namespace

Json QuietStreak::to_json() const {
    return Json{{"quiet_day_streak", quiet_day_streak},
                {"quiet_day_last", quiet_day_last},
                {"xp", xp ? Json(*xp) : Json(nullptr)}};
}

QuietStreak touch_quiet_streak(bool day_had_hold) {
    const year_month_day today = local_today();
    const std::string today_text = iso_date(today);
    bool counted = false;
    QuietStreak result;
    const persist::StateSave saved = persist::update_state([&](const Json& document) {
        // Counted and result are set anew from the document at hand, so nothing carries over from
        // before the callback ran.
        counted = false;
        result.quiet_day_streak = state_int(document, persist::state::QUIET_DAY_STREAK.name);
        result.quiet_day_last = string_member(document, persist::state::QUIET_DAY_LAST.name);
        // Today is already settled by its first touch, so no field is handed back for writing and
        // the stored streak is reported as it stands.
        if (result.quiet_day_last == today_text) return Json::object();
        if (!day_had_hold) {
            const std::optional<year_month_day> last = parse_iso_date(result.quiet_day_last);
            // Counted in calendar days, so 2024-03-31 to 2024-04-01 is 1. An unreadable or empty
            // date takes 2, which restarts the streak at one. A date ahead of today gives a
            // negative gap, which matches neither branch and leaves the streak alone.
            const auto gap = last ? (sys_days(today) - sys_days(*last)).count() : 2;
            if (gap == 1) {
                result.quiet_day_streak += 1;
            } else if (gap > 1) {
                result.quiet_day_streak = 1;
            }
            counted = true;
        }
        // Stamped on a day with a hold too, so the next day still sees a gap of 1: a streak of 4,
        // then a hold day, then a quiet day gives 5.
        result.quiet_day_last = today_text;
        return persist::StateUpdates()
            .set(persist::state::QUIET_DAY_STREAK, result.quiet_day_streak)
            .set(persist::state::QUIET_DAY_LAST, today_text)
            .json();
    });
    // A failed save earns no award, though the result still carries the streak worked out above.
    if (counted && saved.ok) {
        if (const std::optional<tissue::XpAward> award = tissue::award_quiet_day_once())
            result.xp = award->gained;
    }
    return result;
}

}  // namespace kiv::moment
