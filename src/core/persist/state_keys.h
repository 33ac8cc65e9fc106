// The keys of the state document app_state.json: one typed constant per top-level key, with the
// value it has in the built-in document. Every read and save of a key names one of these, so a
// misspelt key fails the build; the names are the file's own and must never change. Constants
// only; any thread.
#pragma once

#include <array>
#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "common/json.h"

namespace kiv::persist {

struct StateKeyName {
    std::string_view name;
    // The built-in value as JSON text; empty for a key the built-in document lacks, which reads
    // as absent until something saves it.
    std::string_view built_in;
};

// `T` is the type a value is saved as (`Json` for lists, mappings and values that may be null).
// Readers still check the shape they get: the file is outside input and may be edited by hand.
template <class T>
struct StateKey : StateKeyName {
    using value_type = T;
};

namespace state {

inline constexpr StateKey<int> VERSION{{"state_version", "2"}};
inline constexpr StateKey<bool> PRIVACY_NOTICE_ACKNOWLEDGED{
    {"privacy_notice_acknowledged", "false"}};
inline constexpr StateKey<bool> DEVICE_PRIVACY_WATCH{{"device_privacy_watch", "true"}};
inline constexpr StateKey<bool> DEVICE_PRIVACY_LOCK_ACK{{"device_privacy_lock_ack", "false"}};
inline constexpr StateKey<bool> HIDE_SENSORS_ON_CHECK{{"hide_sensors_on_check", "true"}};
inline constexpr StateKey<Json> DEVICE_HIDES{{"device_hides", "[]"}};
inline constexpr StateKey<Json> DEVICE_APP_HIDES{{"device_app_hides", "[]"}};
inline constexpr StateKey<Json> CHROME_DEVICE_LOCKS{
    {"chrome_device_locks", R"({"camera":false,"mic":false,"location":false})"}};
inline constexpr StateKey<std::string> HOLD_QUIET_MODE{{"hold_quiet_mode", R"("soft")"}};
inline constexpr StateKey<bool> HOLD_START_WITH_WINDOWS{{"hold_start_with_windows", "true"}};
inline constexpr StateKey<bool> HOLD_FIRST_RUN_DONE{{"hold_first_run_done", "false"}};
inline constexpr StateKey<bool> FIRE_DRILL_DONE{{"fire_drill_done", "false"}};
inline constexpr StateKey<double> FIRE_DRILL_STARTED_AT{{"fire_drill_started_at", "0"}};
inline constexpr StateKey<std::string> LAST_FEED_LINE{{"last_feed_line", R"("")"}};
inline constexpr StateKey<Json> FEED_HIGHLIGHTS{{"feed_highlights", "[]"}};
// The hold rows of resolved pauses, newest first: their own list, so no notice cuts them.
inline constexpr StateKey<Json> HOLD_HIGHLIGHTS{{"hold_highlights", ""}};
// The family record; its codeword and contacts are sealed (family_secrets.h).
inline constexpr StateKey<Json> FAMILY{
    {"family",
     R"({"codeword":"","codeword_box":"","contacts":[],"contacts_box":"","help_mode":"slm",)"
     R"("message_fee_usd":0,"rule":"Kiv slows rushed gift-card, remote, and download moments. )"
     R"(Ask Kiv if you want.","house_key_unread":false})"}};
inline constexpr StateKey<std::string> API_TOKEN_BOX{{"api_token_box", R"("")"}};
inline constexpr StateKey<std::string> WITNESS_KEY_BOX{{"witness_key_box", R"("")"}};
inline constexpr StateKey<std::string> WITNESS_PUB{{"witness_pub", R"("")"}};
inline constexpr StateKey<Json> HOLD_DECISIONS{{"hold_decisions", "[]"}};
inline constexpr StateKey<std::int64_t> HELD_COUNT_WEEK{{"held_count_week", "0"}};
inline constexpr StateKey<double> HELD_WEEK_START{{"held_week_start", "0"}};
inline constexpr StateKey<std::int64_t> VAULT_HELD_COUNT{{"vault_held_count", "0"}};
inline constexpr StateKey<std::int64_t> QUIET_DAY_STREAK{{"quiet_day_streak", "0"}};
inline constexpr StateKey<std::string> QUIET_DAY_LAST{{"quiet_day_last", R"("")"}};
inline constexpr StateKey<std::string> LAST_ALL_CLEAR_TOAST_DAY{
    {"last_all_clear_toast_day", R"("")"}};
inline constexpr StateKey<double> ALERTS_SEEN_AT{{"alerts_seen_at", "0"}};
inline constexpr StateKey<Json> NOTES_SEEN_IDS{{"notes_seen_ids", "[]"}};
inline constexpr StateKey<Json> NOTES_TOASTED_IDS{{"notes_toasted_ids", "[]"}};
inline constexpr StateKey<std::int64_t> XP{{"xp", "0"}};
inline constexpr StateKey<std::int64_t> LEVEL{{"level", "1"}};
inline constexpr StateKey<Json> UNLOCKED_REWARDS{{"unlocked_rewards", "[]"}};
inline constexpr StateKey<bool> REWARDS_UI_ENABLED{{"rewards_ui_enabled", "false"}};
inline constexpr StateKey<bool> EDGE_BAR_ENABLED{{"edge_bar_enabled", "false"}};
inline constexpr StateKey<bool> NOTIFICATIONS_ENABLED{{"notifications_enabled", "true"}};
inline constexpr StateKey<bool> ACTIVITY_NOTIFICATIONS_ENABLED{
    {"activity_notifications_enabled", "true"}};
inline constexpr StateKey<std::string> LAST_XP_DAY{{"last_xp_day", R"("")"}};
inline constexpr StateKey<std::string> LAST_VAULT_DAY{{"last_vault_day", R"("")"}};
inline constexpr StateKey<Json> PENDING_LEVEL_UP{{"pending_level_up", "null"}};
inline constexpr StateKey<bool> SYSTEM_DNS_SHIELD{{"system_dns_shield", "false"}};
inline constexpr StateKey<int> SYSTEM_DNS_LISTEN_PORT{{"system_dns_listen_port", "5533"}};
// Seconds; a cleared window is saved as the whole number 0, as the file has always had it.
inline constexpr StateKey<Json> COMFORT_SOFTENED_UNTIL{{"comfort_softened_until", "0"}};
inline constexpr StateKey<std::string> COMFORT_SOFTENED_REASON{
    {"comfort_softened_reason", R"("")"}};
inline constexpr StateKey<Json> COMFORT_EASED_HOSTS{{"comfort_eased_hosts", "{}"}};
inline constexpr StateKey<std::string> TRAP_LOOK_DEPTH{{"trap_look_depth", R"("look")"}};
inline constexpr StateKey<std::string> BLOCKLIST_MODE{{"blocklist_mode", R"("fast")"}};
inline constexpr StateKey<Json> SESSION_GO_ON{{"session_go_on", "{}"}};
inline constexpr StateKey<double> LAST_OPENED_AT{{"last_opened_at", "0"}};
inline constexpr StateKey<Json> TRUSTED_MONEY_HOSTS{{"trusted_money_hosts", "[]"}};
inline constexpr StateKey<Json> FAMILIAR_HOSTS{{"familiar_hosts", "{}"}};
inline constexpr StateKey<Json> MOMENT_RING{{"moment_ring", "[]"}};
inline constexpr StateKey<Json> SOFT_CASES{{"soft_cases", "[]"}};
inline constexpr StateKey<Json> CHECK_MISSES{{"check_misses", "[]"}};
inline constexpr StateKey<Json> QUIET_FIX_HOSTS{{"quiet_fix_hosts", "{}"}};
inline constexpr StateKey<Json> QUIET_SITE_PENDING{{"quiet_site_pending", "{}"}};
inline constexpr StateKey<Json> QUIET_SITE_DECISIONS{{"quiet_site_decisions", "{}"}};
inline constexpr StateKey<Json> COMFORT_NEVER_STARVE{{"comfort_never_starve", "[]"}};
inline constexpr StateKey<int> EVENT_RETENTION_DAYS{{"event_retention_days", "14"}};
inline constexpr StateKey<Json> ATTACK_GROWTH{{"attack_growth", R"({"hosts":{},"total_hits":0})"}};

// Keys the built-in document lacks.
inline constexpr StateKey<bool> EVENT_RETENTION_CHOSEN{{"event_retention_chosen", ""}};
inline constexpr StateKey<std::string> LAST_FIRE_DRILL_PACK{{"last_fire_drill_pack", ""}};
inline constexpr StateKey<Json> WITNESS_KEY_RETIRED{{"witness_key_retired", ""}};
inline constexpr StateKey<Json> SYSTEM_DNS_PREVIOUS{{"system_dns_previous", ""}};
// The last host the Check's sensor cover set out to cover.
inline constexpr StateKey<std::string> CHECK_SENSOR_HIDE_HOST{{"check_sensor_hide_host", ""}};
// The site covers the device side made itself, so it lifts only those, also after a restart.
inline constexpr StateKey<Json> DEVICE_OWNED_HIDES{{"device_owned_hides", ""}};
// The hosts whose camera and mic exceptions Kiv wrote into the browsers' Preferences, so a host
// that leaves the list loses them: {"camera": [...], "mic": [...]}.
inline constexpr StateKey<Json> DEVICE_PREFS_HOSTS{{"device_prefs_hosts", ""}};
inline constexpr StateKey<Json> PRIVACY_NOTICE_ACKNOWLEDGED_AT{
    {"privacy_notice_acknowledged_at", ""}};
inline constexpr StateKey<Json> PATTERN_WATCH{{"pattern_watch", ""}};
inline constexpr StateKey<Json> WINDOWS_ADID_PREV{{"windows_adid_prev", ""}};
inline constexpr StateKey<Json> FEATURE_FLAGS{{"feature_flags", ""}};
inline constexpr StateKey<Json> ASK_SLM{{"ask_slm", ""}};
// The SHA-256 hex of the last bank note or witness pack this PC wrote, so copying it back is
// not taken for a money move.
inline constexpr StateKey<std::string> LAST_WRITTEN_REPORT_SHA256{
    {"last_written_report_sha256", ""}};

// The built-in document, in file order.
inline constexpr std::array<StateKeyName, 59> BUILT_IN = {
    VERSION,
    PRIVACY_NOTICE_ACKNOWLEDGED,
    DEVICE_PRIVACY_WATCH,
    DEVICE_PRIVACY_LOCK_ACK,
    HIDE_SENSORS_ON_CHECK,
    DEVICE_HIDES,
    DEVICE_APP_HIDES,
    CHROME_DEVICE_LOCKS,
    HOLD_QUIET_MODE,
    HOLD_START_WITH_WINDOWS,
    HOLD_FIRST_RUN_DONE,
    FIRE_DRILL_DONE,
    FIRE_DRILL_STARTED_AT,
    LAST_FEED_LINE,
    FEED_HIGHLIGHTS,
    FAMILY,
    API_TOKEN_BOX,
    WITNESS_KEY_BOX,
    WITNESS_PUB,
    HOLD_DECISIONS,
    HELD_COUNT_WEEK,
    HELD_WEEK_START,
    VAULT_HELD_COUNT,
    QUIET_DAY_STREAK,
    QUIET_DAY_LAST,
    LAST_ALL_CLEAR_TOAST_DAY,
    ALERTS_SEEN_AT,
    NOTES_SEEN_IDS,
    NOTES_TOASTED_IDS,
    XP,
    LEVEL,
    UNLOCKED_REWARDS,
    REWARDS_UI_ENABLED,
    EDGE_BAR_ENABLED,
    NOTIFICATIONS_ENABLED,
    ACTIVITY_NOTIFICATIONS_ENABLED,
    LAST_XP_DAY,
    LAST_VAULT_DAY,
    PENDING_LEVEL_UP,
    SYSTEM_DNS_SHIELD,
    SYSTEM_DNS_LISTEN_PORT,
    COMFORT_SOFTENED_UNTIL,
    COMFORT_SOFTENED_REASON,
    COMFORT_EASED_HOSTS,
    TRAP_LOOK_DEPTH,
    BLOCKLIST_MODE,
    SESSION_GO_ON,
    LAST_OPENED_AT,
    TRUSTED_MONEY_HOSTS,
    FAMILIAR_HOSTS,
    MOMENT_RING,
    SOFT_CASES,
    CHECK_MISSES,
    QUIET_FIX_HOSTS,
    QUIET_SITE_PENDING,
    QUIET_SITE_DECISIONS,
    COMFORT_NEVER_STARVE,
    EVENT_RETENTION_DAYS,
    ATTACK_GROWTH,
};

// The keys a session reset keeps: lasting choices, secrets and the installation key.
inline constexpr std::array<StateKeyName, 23> RESET_KEEPS = {
    FAMILY,
    WITNESS_PUB,
    API_TOKEN_BOX,
    BLOCKLIST_MODE,
    FIRE_DRILL_DONE,
    HOLD_QUIET_MODE,
    TRAP_LOOK_DEPTH,
    WITNESS_KEY_BOX,
    EDGE_BAR_ENABLED,
    SYSTEM_DNS_SHIELD,
    REWARDS_UI_ENABLED,
    SYSTEM_DNS_PREVIOUS,
    HOLD_FIRST_RUN_DONE,
    DEVICE_PRIVACY_WATCH,
    EVENT_RETENTION_DAYS,
    HIDE_SENSORS_ON_CHECK,
    NOTIFICATIONS_ENABLED,
    SYSTEM_DNS_LISTEN_PORT,
    DEVICE_PRIVACY_LOCK_ACK,
    HOLD_START_WITH_WINDOWS,
    PRIVACY_NOTICE_ACKNOWLEDGED,
    ACTIVITY_NOTIFICATIONS_ENABLED,
    PRIVACY_NOTICE_ACKNOWLEDGED_AT,
};

}  // namespace state

// A value saved under a key of type `T`: one that converts to `T`, but never a bare Json for a
// typed key, whose shape nothing would check, nor a text or number taken as a bool, nor a
// fraction cut to a whole number.
template <class V, class T>
concept SavedAs = std::is_convertible_v<V, T> &&
    (std::is_same_v<T, Json> || !std::is_same_v<std::remove_cvref_t<V>, Json>)&&(
        !std::is_same_v<T, bool> ||
        std::is_same_v<std::remove_cvref_t<V>, bool>)&&(!std::is_integral_v<T> ||
                                                        std::is_integral_v<std::remove_cvref_t<V>>);

// Puts `value` under `key` in a document of updates for a save.
template <class T, SavedAs<T> V>
void put(Json& updates, const StateKey<T>& key, V&& value) {
    updates[std::string(key.name)] = T(std::forward<V>(value));
}

// The top-level keys of one save, each value of its key's type:
// `StateUpdates().set(state::XP, 3).set(state::LEVEL, 2).json()`.
class StateUpdates {
public:
    template <class T, SavedAs<T> V>
    StateUpdates& set(const StateKey<T>& key, V&& value) {
        put(json_, key, std::forward<V>(value));
        return *this;
    }
    const Json& json() const { return json_; }

private:
    Json json_ = Json::object();
};

// The value of `key` in `document`, or nullptr.
inline const Json* member(const Json& document, const StateKeyName& key) {
    return find_member(document, key.name);
}

}  // namespace kiv::persist
