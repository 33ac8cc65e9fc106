// The privacy notice: the fixed sentences of what Kiv stops, logs, never does and where its
// limits are, and whether the person has acknowledged them. The acknowledgement lives in the
// state file and goes through its one writer, so it never races another save. Any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/json.h"

namespace kiv::tissue {

// The notice, keys in the order the page shows them; every text is shown verbatim.
const Json& privacy_facts();

struct PrivacyStatus {
    bool acknowledged = false;
    std::optional<std::int64_t> acknowledged_at;  // whole Unix seconds
    Json retention_days;                          // the stored value as it is, or null

    // The facts, then `acknowledged`, `acknowledged_at` and `retention_days`.
    Json to_json() const;
};

PrivacyStatus get_privacy_status();

struct PrivacyChange {
    bool ok = false;
    PrivacyStatus status;
    std::string error;  // why the state file was not written
};

// Marks the notice acknowledged now (a second time moves the time) and saves. Both refuse, and
// write nothing, while the state file on disk is damaged.
PrivacyChange acknowledge_privacy_notice();
// Marks it not acknowledged and removes the time.
PrivacyChange reset_privacy_notice();

}  // namespace kiv::tissue
