/*
 * Switches off the Windows advertising ID and deletes the Privacy Sandbox policy values of the
 * current user, and can undo both. The ID's old number goes to the state file and the policies go
 * to policy_backup before either is touched, and clearing writes them back from there. Apply and
 * clear hold one mutex for their whole run, while ad_id_status only reads the registry and takes
 * no lock. A failed step is logged at debug level, and the sandbox values are still handled after
 * a failure on the ID.
 */
#include "core/trackers/protection/ad_opt_outs.h"

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string_view>

#include "common/json.h"
#include "common/logging.h"
#include "core/persist/app_state.h"
#include "core/trackers/protection/policy_backup.h"
#include "platform/registry.h"

namespace kiv::trackers {
namespace {

using platform::RegValue;
using policy_backup::PolicyValue;

constexpr std::string_view AD_INFO =
    "Software\\Microsoft\\Windows\\CurrentVersion\\AdvertisingInfo";
constexpr std::string_view AD_SWITCH = "Enabled";

constexpr std::array<std::string_view, 2> SANDBOX_POLICY_KEYS = {
    "Software\\Policies\\Microsoft\\Edge",
    "Software\\Policies\\Google\\Chrome",
};
constexpr std::array<std::string_view, 4> SANDBOX_KEYS = {
    "PrivacySandboxAdTopicsEnabled",
    "PrivacySandboxSiteEnabledAdsEnabled",
    "PrivacySandboxAdMeasurementEnabled",
    "PrivacySandboxPromptEnabled",
};

constexpr std::string_view ID_OFF_LINE = "Windows advertising ID is off while Kiv is on.";
constexpr std::string_view ID_ON_LINE = "Stops trackers on this PC.";

// Apply and clear never interleave in this process.
std::mutex opt_out_mutex;

std::shared_ptr<spdlog::logger> logger() { return kiv::log::get("do_not_sell"); }

AdIdStatus id_off() { return {true, std::string(ID_OFF_LINE)}; }

// Keeps `found` unless a value is kept already; false when the state file refused it.
bool keep_id_value(std::uint64_t found) {
    const persist::StateSave save = persist::update_state([found](const Json& document) {
        const Json* kept = persist::member(document, persist::state::WINDOWS_ADID_PREV);
        Json updates = Json::object();
        // The first value wins. With 1 kept, a second apply reads the 0 written by the first;
        // storing that would make a later clear leave the ID off.
        if (!kept || kept->is_null())
            persist::put(updates, persist::state::WINDOWS_ADID_PREV, found);
        return updates;
    });
    if (!save.ok) logger()->debug("ad id value not kept: {}", save.error);
    return save.ok;
}

bool turn_id_off() {
    platform::Registry& hive = platform::current_user();
    const Result<RegValue> found = hive.get_value(AD_INFO, AD_SWITCH);
    // Without a kept value the person's setting could not come back: leave it.
    if (found.ok() && found.value.type == platform::ValueType::dword &&
        !keep_id_value(found.value.number)) {
        return false;
    }
    Status written = hive.create_key(AD_INFO);
    if (written.ok()) written = hive.set_value(AD_INFO, AD_SWITCH, RegValue::of_dword(0));
    if (!written.ok()) logger()->debug("ad id set failed: {}", written.text());
    return written.ok();
}

// A kept value that fits the switch: a whole number of 32 bits.
std::optional<std::uint32_t> switch_value(const Json& kept) {
    // Accepts 0 to 4294967295; text, fractions, -1 and 4294967296 all give none.
    if (!kept.is_number_integer()) return std::nullopt;
    const std::int64_t n = kept.get<std::int64_t>();
    if (n < 0 || n > 0xFFFFFFFF) return std::nullopt;
    return static_cast<std::uint32_t>(n);
}

void put_id_back() {
    const Json kept = persist::get(persist::state::WINDOWS_ADID_PREV);
    // Nothing is kept, so the switch stays as it reads now.
    if (kept.is_null()) return;
    // Anything that does not fit the switch is forgotten unwritten.
    if (const std::optional<std::uint32_t> value = switch_value(kept)) {
        platform::Registry& hive = platform::current_user();
        Status written = hive.create_key(AD_INFO);
        if (written.ok()) written = hive.set_value(AD_INFO, AD_SWITCH, RegValue::of_dword(*value));
        if (!written.ok()) {
            // Kept for the next clear.
            logger()->debug("ad id put back failed: {}", written.text());
            return;
        }
    }
    // Forgetting comes last: done before the write, a failed write would lose the person's value.
    // Once it is null, the next apply can keep a fresh one.
    const persist::StateSave save = persist::try_save_state(
        persist::StateUpdates().set(persist::state::WINDOWS_ADID_PREV, nullptr).json());
    if (!save.ok) logger()->debug("ad id value not forgotten: {}", save.error);
}

template <class Change>
void each_sandbox_value(Change&& change) {
    // Two keys times four names make 8 calls. The callbacks used here log their own failures and
    // return nothing, so one bad value does not stop the rest.
    for (std::string_view key : SANDBOX_POLICY_KEYS) {
        for (std::string_view name : SANDBOX_KEYS) change(PolicyValue{key, name});
    }
}

void remove_sandbox_value(const PolicyValue& where) {
    // A value that could not be kept stays in place, as deleting it would leave nothing to put
    // back.
    if (Status kept = policy_backup::keep(where); !kept.ok()) {
        logger()->debug("keeping {}\\{} failed: {}", where.key, where.name, kept.text());
        return;
    }
    const Status deleted = platform::current_user().delete_value(where.key, where.name);
    // A value that is not there already has the wanted state, so that is not logged as a failure.
    if (!deleted.ok() && deleted.code != ErrorCode::file_not_found) {
        logger()->debug("deleting {}\\{} failed: {}", where.key, where.name, deleted.text());
    }
}

void put_sandbox_value_back(const PolicyValue& where) {
    if (Status back = policy_backup::put_back(where); !back.ok()) {
        logger()->debug("putting back {}\\{} failed: {}", where.key, where.name, back.text());
    }
}

}  // namespace

AdIdStatus apply_ad_opt_outs() {
    const std::lock_guard lock(opt_out_mutex);
    const bool off = turn_id_off();
    each_sandbox_value(remove_sandbox_value);
    // A failed turn-off can still report the ID as off when the switch already reads 0.
    // ad_id_status must not take opt_out_mutex: it is held here and is not recursive.
    return off ? id_off() : ad_id_status();
}

AdIdStatus clear_ad_opt_outs() {
    const std::lock_guard lock(opt_out_mutex);
    put_id_back();
    each_sandbox_value(put_sandbox_value_back);
    return ad_id_status();
}

AdIdStatus ad_id_status() {
    const Result<RegValue> found = platform::current_user().get_value(AD_INFO, AD_SWITCH);
    // A missing value, a failed read or a value of another type is reported as not off.
    if (found.ok() && found.value.type == platform::ValueType::dword && found.value.number == 0)
        return id_off();
    return {false, std::string(ID_ON_LINE)};
}

}  // namespace kiv::trackers
