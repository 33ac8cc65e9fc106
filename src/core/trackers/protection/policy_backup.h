// What a registry value held before Kiv changed it, so that Kiv can put it back. The records
// live in the current user's hive under Kiv's own key (one value per changed value, named
// "<key>\<name>"), so the watch process and the next start can put back what a run changed.
// Any thread; calls block on the registry. Callers serialise their own keep/change/put-back
// sequences for the values they own.
#pragma once

#include <string_view>

#include "common/result.h"

namespace kiv::trackers::policy_backup {

struct PolicyValue {
    std::string_view key;  // under HKEY_CURRENT_USER
    std::string_view name;
};

// Records what `value` holds now (or that it is missing), unless a record is there already: the
// first record stands until `put_back`. A failure means the caller must leave the value alone,
// since it could not be put back.
Status keep(const PolicyValue& value);

// Gives `value` back what was recorded (deleting it when it was missing) and forgets the record.
// Without a record nothing is done: the value is not Kiv's. A failure keeps the record for the
// next try.
Status put_back(const PolicyValue& value);

}  // namespace kiv::trackers::policy_backup
