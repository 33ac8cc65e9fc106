/*
 * Turns one flat list of device holders into four records whose positions are fixed. The list is
 * scanned once per readable sensor, and each scan keeps the first holder of a program and skips
 * its later ones. Screen and location get an unread record that carries a sentence instead of
 * rows. Callers find a sensor by its index, so the order here must stay in step with CAPABILITIES.
 */
#include "core/tissue/capture_status.h"

#include <algorithm>
#include <set>
#include <string>
#include <utility>

#include "core/tissue/sensor_names.h"
#include "core/tissue/sensor_records.h"

namespace kiv::tissue {
namespace {

const char* const NO_SOURCE = "Device watch is available on Windows.";

// The program's path written as the consent store writes a desktop app's entry name.
std::string entry_id(const std::string& exe_path) {
    // "/usr/bin/cam" becomes "#usr#bin#cam", a form the name helpers shared with the consent store
    // reader can take.
    std::string id = exe_path;
    std::replace(id.begin(), id.end(), '/', '#');
    return id;
}

CapabilityRecord held_record(const Capability& capability, platform::CaptureKind kind,
                             const std::vector<platform::CaptureHolder>& holders) {
    CapabilityRecord record = unread_record(capability, {});
    // Set before the scan, so a sensor that nobody holds is still reported as supported, with no
    // rows.
    record.supported = true;
    std::vector<SensorUseRow> rows;
    std::set<std::string> seen;  // one row per program, however many processes it runs
    for (const platform::CaptureHolder& holder : holders) {
        if (holder.kind != kind) continue;
        const std::string id = entry_id(holder.exe_path);
        if (id.empty() || !seen.insert(id).second) continue;
        SensorUseRow row{.id = id, .name = friendly_app_name(id)};
        row.actor = classify_actor(id, row.name);
        row.kind = "desktop";
        row.in_use = true;
        row.plain = actor_plain(row.name, capability.label, true, row.actor);
        rows.push_back(std::move(row));
    }
    fill_rows(record, std::move(rows));
    return record;
}

}  // namespace

std::array<CapabilityRecord, 4> capture_records(
    const std::vector<platform::CaptureHolder>& holders) {
    return {held_record(CAPABILITIES[0], platform::CaptureKind::camera, holders),
            held_record(CAPABILITIES[1], platform::CaptureKind::microphone, holders),
            unread_record(CAPABILITIES[2], NO_SOURCE), unread_record(CAPABILITIES[3], NO_SOURCE)};
}

}  // namespace kiv::tissue
