/*
 * Derives level, progress and default rewards from one stored number, the XP total. An award is
 * worked out inside one update of the state document: it reads total and streak, scales the
 * amount, compares the level before and after, and writes the results together. A rise also
 * settles the pending level-up, which peek_level_up() shows and consume_level_up() takes away. The
 * streak is only read here. The quiet day's award first claims today's date in an update of its
 * own, then takes the same path as other awards.
 */
#include "core/tissue/progression.h"

#include <algorithm>
#include <array>
#include <ctime>

#include <fmt/format.h>

#include "common/clock.h"
#include "core/persist/app_state.h"
#include "platform/local_time.h"

namespace kiv::tissue {
namespace {

// Entry 0 is level 1. The array's size is TOP_LEVEL, so a surplus name fails to compile, but a
// missing one compiles and leaves the last level with an empty name.
constexpr std::array<std::string_view, TOP_LEVEL> LEVEL_NAMES = {
    "Spark",    "With You", "Steady",      "Keeper",    "Calm Hand", "Steady Hand",
    "Close By", "Anchor",   "Unshakeable", "Iron Calm", "All Clear", "With You Always"};

struct Reward {
    std::string_view id;
    int level;
    std::string_view label;
};
// Rows stay in rising level order, because the next reward is simply the first row not held. The
// ids are stored in the state file and matched by text in to_json(), so a renamed id no longer
// matches what people already hold.
constexpr Reward REWARDS[] = {
    {"tray_suffix", 2, "Nicer icon name by the clock"},
    {"teal_vault", 3, "Calmer Check look"},
    {"confetti", 5, "Level-up celebration"},
    {"tray_palette", 7, "New icon colors"},
    {"unshakeable_badge", 10, "Steady badge"},
};

// A missing or non-numeric value counts as 0, and a fractional one is cut towards zero: 12.9 reads
// as 12.
std::int64_t whole(const Json& document, const persist::StateKeyName& key) {
    const Json* value = persist::member(document, key);
    if (value == nullptr || !value->is_number() || value->is_boolean()) return 0;
    return value->is_number_integer() ? value->get<std::int64_t>()
                                      : static_cast<std::int64_t>(value->get<double>());
}

bool flag(const Json& document, const persist::StateKeyName& key) {
    const Json* value = persist::member(document, key);
    return value != nullptr && value->is_boolean() && value->get<bool>();
}

// Entries that are not texts are skipped, and ids missing from REWARDS are kept, so a later award
// writes them back.
std::vector<std::string> stored_rewards(const Json& document) {
    std::vector<std::string> ids;
    const Json* list = persist::member(document, persist::state::UNLOCKED_REWARDS);
    if (list == nullptr || !list->is_array()) return ids;
    for (const Json& id : *list)
        if (id.is_string()) ids.push_back(id.get<std::string>());
    return ids;
}

bool holds(const std::vector<std::string>& ids, std::string_view id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// part / whole with halves to the even neighbour; both at least 0, whole above 0.
std::int64_t round_half_even(std::int64_t part, std::int64_t whole) {
    const std::int64_t quotient = part / whole;
    // Comparing twice the rest with the divisor finds a half without fractions. 50 / 4 gives 12
    // rest 2, a tie, and 12 is even, so it stays; 150 / 4 gives 37 rest 2, and odd 37 goes up to
    // 38.
    const std::int64_t twice_rest = 2 * (part % whole);
    if (twice_rest > whole || (twice_rest == whole && quotient % 2 == 1)) return quotient + 1;
    return quotient;
}

ProgressionSnapshot snapshot_of(const Json& document) {
    ProgressionSnapshot snap;
    snap.xp = std::max<std::int64_t>(0, whole(document, persist::state::XP));
    // Worked out from the XP; the separately stored level is not consulted, so it cannot disagree
    // with what is shown.
    snap.place = level_from_xp(snap.xp);
    snap.streak = whole(document, persist::state::QUIET_DAY_STREAK);
    snap.unlocked_rewards = stored_rewards(document);
    // Only a wholly empty list is filled in: 250 XP is level 3 and then shows tray_suffix and
    // teal_vault. A partial list is shown as stored.
    if (snap.unlocked_rewards.empty()) snap.unlocked_rewards = rewards_for_level(snap.place.level);
    return snap;
}

Json level_up_record(int level, std::string_view reason) {
    return {{"level", level},
            {"level_name", level_name(level)},
            {"line", fmt::format("Level up. {}", level_name(level))},
            {"reason", reason}};
}

std::string local_date_today() {
    const std::tm day = platform::local_time(static_cast<std::time_t>(now()));
    return fmt::format("{:04d}-{:02d}-{:02d}", day.tm_year + 1900, day.tm_mon + 1, day.tm_mday);
}

}  // namespace

std::int64_t xp_for_level(int level) {
    std::int64_t need = 100;
    // The cut happens at each step, so the needs run 100, 135, 182, 245 (from 245.7), 330. Cutting
    // once at the end would give other numbers and move people's levels.
    for (int at = 1; at < std::max(level, 1); ++at)
        need = std::max<std::int64_t>(100,
                                      static_cast<std::int64_t>(static_cast<double>(need) * 1.35));
    return need;
}

LevelPlace level_from_xp(std::int64_t total) {
    std::int64_t rest = std::max<std::int64_t>(0, total);
    // Pays for each level in turn. 250 XP less 100 and 135 leaves 15, short of level 3's 182, so
    // the place is {3, 15, 182}. An exact 100 is already level 2 with 0 inside it.
    for (int level = 1; level < TOP_LEVEL; ++level) {
        const std::int64_t need = xp_for_level(level);
        if (rest < need) return {level, rest, need};
        rest -= need;
    }
    const std::int64_t top = xp_for_level(TOP_LEVEL);
    // XP beyond the top level's need is not shown in the bar, though the stored total keeps
    // growing.
    return {TOP_LEVEL, std::min(rest, top), top};
}

std::string_view level_name(int level) {
    return LEVEL_NAMES[static_cast<std::size_t>(std::clamp(level, 1, TOP_LEVEL) - 1)];
}

std::vector<std::string> rewards_for_level(int level) {
    std::vector<std::string> ids;
    for (const Reward& reward : REWARDS)
        if (reward.level <= std::max(level, 1)) ids.emplace_back(reward.id);
    return ids;
}

std::int64_t rounded_percent(std::int64_t part, std::int64_t whole) {
    // Without a need there is nothing to divide by, so the answer is 0.
    if (whole <= 0) return 0;
    return std::min<std::int64_t>(100,
                                  round_half_even(100 * std::max<std::int64_t>(0, part), whole));
}

double streak_multiplier(std::int64_t streak) {
    return streak >= 7 ? 1.5 : streak >= 3 ? 1.25 : 1.0;
}

// The steps at 3 and 7 days must match streak_multiplier(), which only reports the factor; the XP
// comes from here. An amount of 10 at a streak of 3 is 50 quarters, 12.5, and so 12; at 7 it is 60
// quarters, 15.
std::int64_t streak_gain(std::int64_t amount, std::int64_t streak) {
    // In quarters, so 1.25 and 1.5 stay exact.
    const std::int64_t quarters = streak >= 7 ? 6 : streak >= 3 ? 5 : 4;
    return round_half_even(std::max<std::int64_t>(0, amount) * quarters, 4);
}

Json ProgressionSnapshot::to_json() const {
    Json next = nullptr;
    // Stops at the first reward not held. At level 2 with only tray_suffix that is teal_vault, one
    // level away; with all five held, next stays null. The distance is 0 when the level is reached
    // but the id is not in the list.
    for (const Reward& reward : REWARDS) {
        if (holds(unlocked_rewards, reward.id)) continue;
        next = {{"id", reward.id},
                {"label", reward.label},
                {"at_level", reward.level},
                {"levels_away", std::max(0, reward.level - place.level)}};
        break;
    }
    std::string line = fmt::format("Level {}, {}", place.level, level_name(place.level));
    if (streak != 0) line += fmt::format(", {} calm {}", streak, streak == 1 ? "day" : "days");
    // One reward is served under two keys, has_teal_vault and has_calmer_check, which therefore
    // agree.
    const bool teal = holds(unlocked_rewards, "teal_vault");
    return {{"xp", xp},
            {"level", place.level},
            {"level_name", level_name(place.level)},
            {"xp_into_level", place.into},
            {"xp_needed", place.needed},
            {"progress_pct", rounded_percent(place.into, place.needed)},
            {"streak", streak},
            {"unlocked_rewards", unlocked_rewards},
            {"next_reward", next},
            {"has_confetti", holds(unlocked_rewards, "confetti")},
            {"has_teal_vault", teal},
            {"has_calmer_check", teal},
            {"has_tray_palette", holds(unlocked_rewards, "tray_palette")},
            {"has_tray_suffix", holds(unlocked_rewards, "tray_suffix")},
            {"has_unshakeable_badge", holds(unlocked_rewards, "unshakeable_badge")},
            {"line", line},
            {"level_up_line", fmt::format("Level up. {}", level_name(place.level))}};
}

Json XpAward::to_json() const {
    Json out = after.to_json();
    out["gained"] = gained;
    out["reason"] = reason;
    out["leveled_up"] = leveled_up;
    out["multiplier"] = multiplier;
    return out;
}

ProgressionSnapshot progression_snapshot() { return snapshot_of(persist::load_state()); }

XpAward award_xp(std::int64_t amount, std::string_view reason) {
    XpAward award;
    award.reason = std::string(reason);
    bool rose = false;
    // Total and streak are read from the document handed in, not from an earlier load, so an award
    // made just before is counted.
    const persist::StateSave saved = persist::update_state([&](const Json& document) {
        const std::int64_t total = std::max<std::int64_t>(0, whole(document, persist::state::XP));
        const std::int64_t streak = whole(document, persist::state::QUIET_DAY_STREAK);
        const int old_level = level_from_xp(total).level;
        award.multiplier = streak_multiplier(streak);
        award.gained = streak_gain(amount, streak);
        const int new_level = level_from_xp(total + award.gained).level;
        std::vector<std::string> unlocked = stored_rewards(document);
        // Adds what is missing up to the new level and removes nothing, so ids already held
        // survive and older gaps are filled.
        for (std::string& id : rewards_for_level(new_level))
            if (!holds(unlocked, id)) unlocked.push_back(std::move(id));
        rose = new_level > old_level;
        persist::StateUpdates updates;
        updates.set(persist::state::XP, total + award.gained)
            .set(persist::state::LEVEL, static_cast<std::int64_t>(new_level))
            .set(persist::state::UNLOCKED_REWARDS, Json(unlocked));
        // Without a rise an earlier level-up stays waiting. With one, the newest replaces it, or
        // null clears it while the display is off, so no old level-up appears when the display is
        // turned on later.
        if (rose)
            updates.set(persist::state::PENDING_LEVEL_UP,
                        flag(document, persist::state::REWARDS_UI_ENABLED)
                            ? level_up_record(new_level, reason)
                            : Json(nullptr));
        return updates.json();
    });
    award.after = snapshot_of(saved.document);
    award.leveled_up = rose && flag(saved.document, persist::state::REWARDS_UI_ENABLED);
    return award;
}

XpAward award_keep_secured() { return award_xp(XP_KEEP_SECURED, "keep_secured"); }

std::optional<XpAward> award_quiet_day_once() {
    const std::string today = local_date_today();
    bool first_today = false;
    // Comparing and claiming the date in one update lets only the first of two calls on the same
    // day go on to the award.
    persist::update_state([&](const Json& document) {
        first_today = string_member(document, persist::state::LAST_XP_DAY.name) != today;
        // An empty object changes no key.
        if (!first_today) return Json::object();
        return persist::StateUpdates().set(persist::state::LAST_XP_DAY, today).json();
    });
    if (!first_today) return std::nullopt;
    return award_xp(XP_QUIET_DAY, "quiet_day");
}

std::optional<Json> peek_level_up() {
    const Json document = persist::load_state();
    const Json* pending = persist::member(document, persist::state::PENDING_LEVEL_UP);
    if (!flag(document, persist::state::REWARDS_UI_ENABLED) || pending == nullptr ||
        !pending->is_object())
        return std::nullopt;
    return *pending;
}

std::optional<Json> consume_level_up() {
    std::optional<Json> taken;
    persist::update_state([&](const Json& document) {
        // Cleared at the start of each run, so the result belongs to the document this run read.
        taken.reset();
        const Json* pending = persist::member(document, persist::state::PENDING_LEVEL_UP);
        if (pending == nullptr || pending->is_null()) return Json::object();
        // With the display off or a value that is not an object nothing is handed out, yet the
        // write below still clears it.
        if (flag(document, persist::state::REWARDS_UI_ENABLED) && pending->is_object())
            taken = *pending;
        return persist::StateUpdates().set(persist::state::PENDING_LEVEL_UP, Json(nullptr)).json();
    });
    return taken;
}

}  // namespace kiv::tissue
