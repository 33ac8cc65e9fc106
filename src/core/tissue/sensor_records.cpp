/*
 * Shapes sensor rows into records and joins four records into one status. Rows are first sorted
 * and shared out within a record; assembly then copies the live ones into a single list, derives
 * the locks and picks the headline. It takes the records by position, so their order is part of
 * the contract.
 */
#include "core/tissue/sensor_records.h"

#include <algorithm>
#include <set>
#include <utility>

#include "common/text.h"

namespace kiv::tissue {
namespace {

const char* const FEELING =
    "Kiv watches what uses this PC. Camera, mic, screen, location, and trackers. Locally. Your "
    "data is not sold. You decide before irreversible moments.";

const std::vector<std::string>& warnings() {
    static const std::vector<std::string> texts = {
        "Turning this lock ON can break video calls, maps, Zoom, Teams, Discord, and any app that "
        "needs your camera, mic, or location.",
        "Kiv does not read your camera picture, mic audio, screen content, or GPS trail. It only "
        "watches Windows access records and optional Windows allow/deny settings.",
        "Browsers show as the browser app. If Kiv can see the tab name, it names that site. HTTPS "
        "stays locked. Kiv still reads names and Windows access records on this PC. Some older "
        "programs may skip Windows privacy records."};
    return texts;
}

// Case is ignored, and a value other than "deny", an empty one included, counts as unlocked.
bool locked(const CapabilityRecord& record) {
    return to_lower_ascii(record.global_access) == "deny";
}

// The set has already sorted the items and dropped repeats, so one app using two sensors is named
// once in the headline.
std::string joined(const std::set<std::string>& items) {
    std::string out;
    for (const std::string& item : items) out += (out.empty() ? "" : ", ") + item;
    return out;
}

}  // namespace

CapabilityRecord unread_record(const Capability& capability, std::string note) {
    return {.capability = std::string(capability.key),
            .label = std::string(capability.label),
            .note = std::move(note)};
}

void fill_rows(CapabilityRecord& record, std::vector<SensorUseRow> rows) {
    // Live rows come first, then the newest start; a missing start counts as 0 and goes last among
    // its group. A live row from 10 and idle rows from 50 and with no start end up as 10, 50,
    // none. Ties keep their incoming order.
    std::stable_sort(rows.begin(), rows.end(), [](const SensorUseRow& a, const SensorUseRow& b) {
        if (a.in_use != b.in_use) return a.in_use;
        return a.started_at.value_or(0) > b.started_at.value_or(0);
    });
    record.in_use.clear();
    record.recent.clear();
    for (const SensorUseRow& row : rows) {
        // Live rows are not capped. Only the recent list is, and the sort means it keeps the
        // newest.
        if (row.in_use)
            record.in_use.push_back(row);
        else if (record.recent.size() < RECENT_LIMIT)
            record.recent.push_back(row);
    }
    // Cut only after the lists above are filled, so a live row beyond the limit still appears in
    // in_use.
    if (rows.size() > KNOWN_LIMIT) rows.resize(KNOWN_LIMIT);
    record.known = std::move(rows);
}

DeviceStatus assemble_status(std::array<CapabilityRecord, 4> records, std::string platform,
                             std::int64_t checked_at) {
    DeviceStatus status{
        .ok = true,
        .platform = std::move(platform),
        .feeling = FEELING,
        .warnings = warnings(),
        .defaults = {.note = "Watching is on by default. Locking camera/mic/location "
                             "is off until you turn it on."},
        .camera = std::move(records[0]),
        .microphone = std::move(records[1]),
        .screen = std::move(records[2]),
        .location = std::move(records[3]),
        .checked_at = checked_at};
    std::set<std::string> labels;
    std::set<std::string> names;
    for (const CapabilityRecord* record :
         {&status.camera, &status.microphone, &status.screen, &status.location}) {
        // The row is copied, so the record keeps its own while the copy is stamped with the
        // capability and label that tell it apart in the merged list.
        for (SensorUseRow row : record->in_use) {
            row.capability = record->capability;
            row.label = record->label;
            labels.insert(row.label);
            names.insert(row.name);
            status.in_use.push_back(std::move(row));
        }
    }
    status.locks = {.camera_locked = locked(status.camera),
                    .microphone_locked = locked(status.microphone),
                    .screen_locked = locked(status.screen),
                    .location_locked = locked(status.location)};
    // A use going on outranks a lock. The lock headline speaks of camera, mic and location, so a
    // locked screen alone leaves the quiet headline.
    if (!status.in_use.empty())
        status.headline =
            "Heads-up: something is using your " + joined(labels) + " (" + joined(names) + ").";
    else if (status.locks.camera_locked || status.locks.microphone_locked ||
             status.locks.location_locked)
        status.headline =
            "Extra lock is on. Camera, mic, or location access is restricted on this Windows "
            "account.";
    else
        status.headline = "Nothing needs you. No camera, mic, screen, or location use is showing.";
    return status;
}

}  // namespace kiv::tissue
