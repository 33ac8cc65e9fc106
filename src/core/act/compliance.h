// What Kiv keeps on this PC, where and for how long: the record a person (or their adviser) can
// read, and the retention of the event history. The store may be null (not bound, or not made);
// then the stored setting answers. Any thread: state reads and writes go through the state
// file's one writer.
#pragma once

#include <string>

#include "common/json.h"
#include "core/persist/event_store.h"

namespace kiv::act {

inline constexpr int RETENTION_MIN = 1;
inline constexpr int RETENTION_MAX = 365;
inline constexpr int RETENTION_DEFAULT = 14;

int clamp_retention(long long days);

// The stored `event_retention_days`, 14 when absent or not a number, clamped.
int get_retention_days();

// "Blocked-event history is kept locally and rotated after N days."
std::string retention_note(int days);

struct RetentionResult {
    bool ok = false;
    int retention_days = RETENTION_DEFAULT;
    std::string error;  // why the state file was not written

    Json to_json() const;  // {ok, retention_days, retention_note}
};

// Clamps, stores it as the person's own choice and, with a store, sets the store's retention
// (read at its next rotation).
RetentionResult set_retention_days(long long days, persist::EventStore* store);

// The retention in force: the store's when there is one, else the stored setting.
int retention_in_force(const persist::EventStore* store);

// The record, keys in the order it is read.
Json compliance_record(const persist::EventStore* store);

// UTC now, ISO 8601 to the second, offset written "+00:00".
std::string utc_stamp_now();

}  // namespace kiv::act
