// Progression: experience points (XP) for two calm habits ("Keep me safe" at a Check, a day
// without a money moment), twelve named levels and five small rewards the pages show. The
// numbers live in the state file; every award is one read-modify-write through its writer, so
// two awards at once both count. Any thread; nothing here waits on anything but that file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"

namespace kiv::tissue {

inline constexpr int TOP_LEVEL = 12;
inline constexpr std::int64_t XP_KEEP_SECURED = 40;
inline constexpr std::int64_t XP_QUIET_DAY = 10;

// The XP needed inside a level: 100, then each level's need times 1.35, cut to a whole number.
std::int64_t xp_for_level(int level);

struct LevelPlace {
    int level = 1;
    std::int64_t into = 0;    // XP inside the level (the top level's bar stays full)
    std::int64_t needed = 0;  // the level's need
};
LevelPlace level_from_xp(std::int64_t total);

// Clamped to 1..12.
std::string_view level_name(int level);
// The ids of the rewards whose level is at most `level`, in table order.
std::vector<std::string> rewards_for_level(int level);

// 100 x part / whole, halves to the even neighbour, from whole numbers only.
std::int64_t rounded_percent(std::int64_t part, std::int64_t whole);
// amount x (1.0, 1.25 or 1.5 by the quiet-day streak), halves to the even neighbour.
std::int64_t streak_gain(std::int64_t amount, std::int64_t streak);
double streak_multiplier(std::int64_t streak);

struct ProgressionSnapshot {
    std::int64_t xp = 0;
    LevelPlace place;
    std::int64_t streak = 0;
    std::vector<std::string> unlocked_rewards;

    Json to_json() const;  // the snapshot the pages and the scoreboard read, keys in order
};
ProgressionSnapshot progression_snapshot();

struct XpAward {
    ProgressionSnapshot after;
    std::int64_t gained = 0;
    std::string reason;
    bool leveled_up = false;  // the level rose while the rewards display is on
    double multiplier = 1.0;

    Json to_json() const;
};

// Adds `amount` (at least 0) times the streak multiplier, fills in the rewards of the new level
// and, when the level rose, keeps a level-up for the tray while the rewards display is on.
XpAward award_xp(std::int64_t amount, std::string_view reason);
XpAward award_keep_secured();
// The quiet day's award, once per local calendar date; none when today already had it.
std::optional<XpAward> award_quiet_day_once();

// The level-up waiting for the tray; none while the rewards display is off.
std::optional<Json> peek_level_up();
// The same, cleared in that one write; with the display off, any stored one is cleared.
std::optional<Json> consume_level_up();

}  // namespace kiv::tissue
