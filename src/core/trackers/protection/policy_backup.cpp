/*
 * Keeps the first known state of a registry value in one of two folders, Held with the old data or
 * Missing with a marker, and later restores it. Callers run keep before they change a value and
 * put_back to undo the change. Records are removed only after the restore has succeeded, so an
 * interrupted one can be repeated.
 */
#include "core/trackers/protection/policy_backup.h"

#include <string>

#include "platform/registry.h"

namespace kiv::trackers::policy_backup {
namespace {

using platform::RegValue;

// Values that held something, with what they held; and values that were missing.
constexpr std::string_view HELD = "Software\\Kiv\\Policies before Kiv\\Held";
constexpr std::string_view MISSING = "Software\\Kiv\\Policies before Kiv\\Missing";

// Key and name become one flat value name: key "Software\X" and name "Y" give "Software\X\Y",
// since value names may contain backslashes.
std::string record_name(const PolicyValue& value) {
    return std::string(value.key) + "\\" + std::string(value.name);
}

bool not_found(const Status& status) { return status.code == ErrorCode::file_not_found; }

// True when `record` is under `folder`; a failed read is a failure, not a "no".
Result<bool> has_record(std::string_view folder, const std::string& record) {
    const Result<RegValue> found = platform::current_user().get_value(folder, record);
    if (found.ok()) return {{}, true};
    if (not_found(found.status)) return {{}, false};
    return {found.status, false};
}

Status save(std::string_view folder, const std::string& record, const RegValue& value) {
    platform::Registry& hive = platform::current_user();
    if (Status made = hive.create_key(folder); !made.ok()) return made;
    return hive.set_value(folder, record, value);
}

// A record that is already gone counts as forgotten.
Status forget(std::string_view folder, const std::string& record) {
    const Status deleted = platform::current_user().delete_value(folder, record);
    return not_found(deleted) ? Status{} : deleted;
}

}  // namespace

Status keep(const PolicyValue& value) {
    const std::string record = record_name(value);
    // Looks in both folders before reading the value. Without this, a second keep after a change
    // would record Kiv's own setting as the original.
    for (std::string_view folder : {HELD, MISSING}) {
        const Result<bool> kept = has_record(folder, record);
        if (!kept.ok()) return kept.status;
        if (kept.value) return {};
    }
    const Result<RegValue> now = platform::current_user().get_value(value.key, value.name);
    if (now.ok()) return save(HELD, record, now.value);
    if (!not_found(now.status)) return now.status;
    // The number means nothing; has_record looks only at whether the record exists.
    return save(MISSING, record, RegValue::of_dword(1));
}

Status put_back(const PolicyValue& value) {
    platform::Registry& hive = platform::current_user();
    const std::string record = record_name(value);

    const Result<RegValue> held = hive.get_value(HELD, record);
    if (held.ok()) {
        // The key may have been deleted since, so it is made again before the value is written.
        if (Status made = hive.create_key(value.key); !made.ok()) return made;
        if (Status set = hive.set_value(value.key, value.name, held.value); !set.ok()) return set;
        return forget(HELD, record);
    }
    if (!not_found(held.status)) return held.status;

    const Result<bool> was_missing = has_record(MISSING, record);
    // Without a record this returns the success status of the lookup; after a failed lookup, its
    // error.
    if (!was_missing.ok() || !was_missing.value) return was_missing.status;
    const Status deleted = hive.delete_value(value.key, value.name);
    if (!deleted.ok() && !not_found(deleted)) return deleted;
    return forget(MISSING, record);
}

}  // namespace kiv::trackers::policy_backup
