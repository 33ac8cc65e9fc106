/*
 * Reads and sets how many days of event history are kept, and builds the JSON record of what Kiv
 * stores and why. Days pass through clamp_retention both when they are set and when the stored
 * setting is read, so a hand-edited state file can't push them out of range. The record takes its
 * days from retention_in_force, which prefers the live store over the file. The rest of the record
 * is fixed text, the privacy acknowledgement and the time it was made.
 */
#include "core/act/compliance.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "common/clock.h"
#include "core/persist/app_state.h"
#include "core/tissue/privacy_notice.h"

namespace kiv::act {
namespace {

// One row of the data inventory. It holds only pointers to string literals, so nothing needs
// freeing and rows can be read from any thread.
struct InventoryRow {
    const char* id;
    const char* path;
    const char* category;
    std::vector<const char*> fields;
    const char* purpose;
    const char* lawful_basis;
    const char* retention;
};

// Fixed text that isn't checked against the real files: when a store gains or loses a field, or
// its retention changes, the row has to be changed by hand or the record will no longer match.
const InventoryRow INVENTORY[] = {
    {"events",
     "events.db",
     "activity_log",
     {"timestamp", "event_type", "domain", "category", "client_ip", "details_json", "seq",
      "prev_hash", "event_hash", "sig"},
     "Local Trackers and Kiv Check history on this PC, sealed so Kiv can tell if the list was "
     "changed",
     "legitimate_interest",
     "Rotated by your retention setting"},
    {"log_head",
     "log_head.json",
     "activity_seal",
     {"seq", "hash", "genesis", "sig"},
     "Signed tip of the Activity chain so Kiv can tell if history was cut short",
     "legitimate_interest",
     "Replaced whenever Kiv writes a sealed line"},
    {"app_state",
     "app_state.json",
     "preferences_and_learning",
     {"privacy_ack", "quiet_mode", "eased_hosts", "familiar_hosts", "check_misses",
      "hold_decisions", "family_contacts", "device_privacy_prefs"},
     "Settings, local learning from misses, optional People contacts",
     "consent_and_legitimate_interest",
     "Until you erase or uninstall Kiv"},
    {"trap_memory",
     "trap_memory.db",
     "local_detection_memory",
     {"host", "decision", "look_shape", "ip_pairings"},
     "Backed scam-shape memory for faster Kiv Check on this PC",
     "legitimate_interest",
     "Capped rows; cleared with learning erase"},
    {"cloaked_remember",
     "blocklists/cloaked_remember.json",
     "tracker_cloak_cache",
     {"hostname", "category", "expiry"},
     "Remember hidden follow names so Kiv stops them immediately next time",
     "legitimate_interest",
     "Seven days per host entry"},
};

// Gives a number only for a JSON number; null, text and booleans give nothing, which lets the
// caller fall back to its default.
std::optional<long long> whole_number(const Json& value) {
    if (value.is_boolean() || !value.is_number()) return std::nullopt;
    if (value.is_number_integer()) return value.get<long long>();
    const double d = value.get<double>();
    // Converting a double that doesn't fit the integer type is undefined, so infinities, NaN and
    // anything beyond 1e15 either way are turned down before the cast.
    if (!std::isfinite(d) || std::fabs(d) > 1e15) return std::nullopt;
    return static_cast<long long>(d);  // a fraction is cut toward zero
}

Json inventory() {
    Json rows = Json::array();
    for (const InventoryRow& row : INVENTORY) {
        // The fields are C strings in a vector, so they are copied one by one into a JSON array;
        // the array keeps their order.
        Json fields = Json::array();
        for (const char* field : row.fields) fields.push_back(field);
        rows.push_back({{"id", row.id},
                        {"path", row.path},
                        {"category", row.category},
                        {"fields", fields},
                        {"purpose", row.purpose},
                        {"lawful_basis", row.lawful_basis},
                        {"retention", row.retention}});
    }
    return rows;
}

}  // namespace

// Takes a long long so that an oversized request is clamped before it is narrowed to int, rather
// than wrapping into a number that looks valid.
int clamp_retention(long long days) {
    return static_cast<int>(std::clamp<long long>(days, RETENTION_MIN, RETENTION_MAX));
}

int get_retention_days() {
    const Json stored = persist::get(persist::state::EVENT_RETENTION_DAYS);
    // A stored 0 gives 1, 400 gives 365, 30.9 gives 30, and the text "30" gives the default 14,
    // since text isn't parsed.
    return clamp_retention(whole_number(stored).value_or(RETENTION_DEFAULT));
}

std::string retention_note(int days) {
    return fmt::format("Blocked-event history is kept locally and rotated after {} days.", days);
}

// The error text is left out, so a reader of the JSON sees a failed save only as ok being false;
// retention_days still shows the clamped value.
Json RetentionResult::to_json() const {
    return {{"ok", ok},
            {"retention_days", retention_days},
            {"retention_note", retention_note(retention_days)}};
}

RetentionResult set_retention_days(long long days, persist::EventStore* store) {
    RetentionResult result;
    // Clamped before anything is written, so the file, the store and the answer carry the same
    // number: a request for 400 becomes 365 in all three.
    result.retention_days = clamp_retention(days);
    // The days and the mark that the person chose them go into one save, so a change here should
    // keep them together.
    const persist::StateSave saved = persist::try_save_state(
        persist::StateUpdates()
            .set(persist::state::EVENT_RETENTION_DAYS, result.retention_days)
            .set(persist::state::EVENT_RETENTION_CHOSEN, true)
            .json());
    result.ok = saved.ok;
    result.error = saved.error;
    // The store keeps what is in force even when the file could not take it, so the person's
    // choice still holds until the next start.
    if (store != nullptr) store->set_retention_days(result.retention_days);
    return result;
}

// After a failed save the store and the file can disagree; the store is asked first because its
// number is the one its rotation uses. Its value is returned as it stands, without clamping here.
int retention_in_force(const persist::EventStore* store) {
    return store != nullptr ? store->retention_days() : get_retention_days();
}

std::string utc_stamp_now() {
    using namespace std::chrono;
    // The fraction of a second is dropped by rounding down, so the stamp is never ahead of the
    // clock.
    const sys_seconds at{seconds(static_cast<std::int64_t>(std::floor(now())))};
    // The day is rounded down as well, which keeps the remainder between 0 and 86399 seconds. A
    // remainder of 80000 seconds is written as 22:13:20.
    const sys_days day = floor<days>(at);
    const year_month_day date{day};
    const hh_mm_ss<seconds> time{at - day};
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}+00:00", static_cast<int>(date.year()),
                       static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                       time.hours().count(), time.minutes().count(), time.seconds().count());
}

Json compliance_record(const persist::EventStore* store) {
    // The time of acknowledgement may be absent; the record then carries null under that key, so
    // the set of keys stays the same.
    const tissue::PrivacyStatus privacy = tissue::get_privacy_status();
    // Read once and used for both the number and the note, so the two can't differ if another
    // thread changes the retention meanwhile.
    const int days = retention_in_force(store);
    // The JSON library makes a braced list an object when each item is a pair headed by a string,
    // which is how the nested pairs become keys. Plain lists are wrapped in Json::array so that
    // they stay lists whatever they hold.
    return {
        {"product", "Kiv"},
        {"generated_at", utc_stamp_now()},
        {"regulatory_role",
         {{"controller", "You, the person who installed Kiv on this Windows PC"},
          {"processor", "Kiv runs only on this device; no Kiv cloud stores your history"},
          {"cross_border", "No Kiv-operated transfer of your local logs"},
          {"subprocessors", Json::array({"Your chosen DNS-over-HTTPS resolver (DNS query only)",
                                         "Public blocklist hosts (HTTPS download only)"})}}},
        {"lawful_bases",
         Json::array(
             {{{"basis", "consent"}, {"use", "Privacy notice acknowledgement before Kiv runs"}},
              {{"basis", "legitimate_interest"},
               {"use", "Stop trackers, Kiv Check on rushed PC moments, local malware block"}}})},
        {"data_inventory", inventory()},
        {"not_personal_data",
         Json::array({"Public blocklists (Unified Hosts, EasyPrivacy, threat feeds)",
                      "Kiv program files and local dashboard UI"})},
        {"your_rights",
         Json::array({"Access. You can export everything Kiv keeps on this PC",
                      "Erasure. You can clear history or local learning without uninstalling",
                      "Retention. You set how long event history is kept",
                      "Portability. You get a JSON export you can hand to a regulator or adviser",
                      "Object. You can turn Kiv off, let a site load, or quit Kiv from the tray"})},
        {"privacy_acknowledged", privacy.acknowledged},
        {"privacy_acknowledged_at",
         privacy.acknowledged_at ? Json(*privacy.acknowledged_at) : Json(nullptr)},
        {"retention_days", days},
        {"retention_note", retention_note(days)},
        {"erase_scopes",
         {{"history", "Clear event history (Trackers and Kiv Check log)"},
          {"learning", "Clear familiar sites, miss learning, and trap memory"},
          {"all", "History plus learning plus feed highlights and cloak cache"}}},
    };
}

}  // namespace kiv::act
