/*
 * Holds the saved-state keys to the stored format and to their own C++ types. One test compares
 * the serialized defaults with a fixture file, the other walks a tuple of keys and parses the
 * built-in JSON text of each. The keys have different types, so the walk is done at compile time
 * with a generic lambda, and fits<T> decides whether a parsed value suits the key.
 */
#include "core/persist/state_keys.h"

#include <filesystem>
#include <tuple>

#include <gtest/gtest.h>

#include "core/persist/app_state.h"
#include "platform/atomic_file.h"

namespace kiv::persist {
namespace {

// Picks one JSON check from the key's value type. Only Json itself reaches the last line with
// true, and it accepts any value. A type without a branch, such as a vector, gives false, so a key
// of a new type fails the test until a branch is added for it.
template <class T>
bool fits(const Json& value) {
    // std::is_integral_v<bool> is true, so bool has to be kept apart from the integers: `true`
    // fits a bool key but not an int key, and 1 the other way round.
    if constexpr (std::is_same_v<T, bool>) return value.is_boolean();
    if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool>)
        return value.is_number_integer();
    // Looser than the integer branch: 5 fits a double key, while 5.0 does not fit an int key.
    if constexpr (std::is_floating_point_v<T>) return value.is_number();
    if constexpr (std::is_same_v<T, std::string>) return value.is_string();
    return std::is_same_v<T, Json>;
}

// The built-in document is a stored format: the names, order and values are the file's.
TEST(StateKeys, TheBuiltInDocumentIsTheStoredOne) {
    const std::optional<std::string> golden =
        read_file(std::filesystem::path(KIV_FIXTURES) / "state" / "defaults.json");
    ASSERT_TRUE(golden);
    // dump() ends without a newline and the fixture ends with one. The texts are compared whole,
    // so swapping two keys fails just as a changed value does.
    EXPECT_EQ(state_defaults().dump() + "\n", *golden);
    EXPECT_EQ(state_defaults().at("state_version"), STATE_VERSION);
}

// Each built-in value parses and has the type its key saves.
TEST(StateKeys, EachBuiltInValueHasItsKeysType) {
    // The fold over the comma operator calls the inner lambda once per key, in tuple order. The
    // tuple is written by hand, so a new key is checked here only once it is listed.
    std::apply(
        [](const auto&... key) {
            (
                [&] {
                    // Having a lambda per key gives each its own trace, and lets `return` or a
                    // failed ASSERT_TRUE leave that key alone while the rest are still checked.
                    SCOPED_TRACE(key.name);
                    // Empty text means that the key has no built-in value, so there is nothing to
                    // parse.
                    if (key.built_in.empty()) return;
                    const std::optional<Json> value = parse_json(key.built_in);
                    ASSERT_TRUE(value);
                    using T = typename std::decay_t<decltype(key)>::value_type;
                    EXPECT_TRUE(fits<T>(*value));
                }(),
                ...);
        },
        std::tuple{state::VERSION,
                   state::PRIVACY_NOTICE_ACKNOWLEDGED,
                   state::DEVICE_PRIVACY_WATCH,
                   state::DEVICE_PRIVACY_LOCK_ACK,
                   state::HIDE_SENSORS_ON_CHECK,
                   state::DEVICE_HIDES,
                   state::DEVICE_APP_HIDES,
                   state::CHROME_DEVICE_LOCKS,
                   state::HOLD_QUIET_MODE,
                   state::HOLD_START_WITH_WINDOWS,
                   state::HOLD_FIRST_RUN_DONE,
                   state::FIRE_DRILL_DONE,
                   state::FIRE_DRILL_STARTED_AT,
                   state::LAST_FEED_LINE,
                   state::FEED_HIGHLIGHTS,
                   state::FAMILY,
                   state::API_TOKEN_BOX,
                   state::WITNESS_KEY_BOX,
                   state::WITNESS_PUB,
                   state::HOLD_DECISIONS,
                   state::HELD_COUNT_WEEK,
                   state::HELD_WEEK_START,
                   state::VAULT_HELD_COUNT,
                   state::QUIET_DAY_STREAK,
                   state::QUIET_DAY_LAST,
                   state::LAST_ALL_CLEAR_TOAST_DAY,
                   state::ALERTS_SEEN_AT,
                   state::NOTES_SEEN_IDS,
                   state::NOTES_TOASTED_IDS,
                   state::XP,
                   state::LEVEL,
                   state::UNLOCKED_REWARDS,
                   state::REWARDS_UI_ENABLED,
                   state::EDGE_BAR_ENABLED,
                   state::NOTIFICATIONS_ENABLED,
                   state::ACTIVITY_NOTIFICATIONS_ENABLED,
                   state::LAST_XP_DAY,
                   state::LAST_VAULT_DAY,
                   state::PENDING_LEVEL_UP,
                   state::SYSTEM_DNS_SHIELD,
                   state::SYSTEM_DNS_LISTEN_PORT,
                   state::COMFORT_SOFTENED_UNTIL,
                   state::COMFORT_SOFTENED_REASON,
                   state::COMFORT_EASED_HOSTS,
                   state::TRAP_LOOK_DEPTH,
                   state::BLOCKLIST_MODE,
                   state::SESSION_GO_ON,
                   state::LAST_OPENED_AT,
                   state::TRUSTED_MONEY_HOSTS,
                   state::FAMILIAR_HOSTS,
                   state::MOMENT_RING,
                   state::SOFT_CASES,
                   state::CHECK_MISSES,
                   state::QUIET_FIX_HOSTS,
                   state::QUIET_SITE_PENDING,
                   state::QUIET_SITE_DECISIONS,
                   state::COMFORT_NEVER_STARVE,
                   state::EVENT_RETENTION_DAYS,
                   state::ATTACK_GROWTH,
                   state::EVENT_RETENTION_CHOSEN,
                   state::LAST_FIRE_DRILL_PACK,
                   state::WITNESS_KEY_RETIRED,
                   state::SYSTEM_DNS_PREVIOUS,
                   state::PRIVACY_NOTICE_ACKNOWLEDGED_AT,
                   state::PATTERN_WATCH,
                   state::WINDOWS_ADID_PREV,
                   state::FEATURE_FLAGS,
                   state::ASK_SLM});
}

}  // namespace
}  // namespace kiv::persist
