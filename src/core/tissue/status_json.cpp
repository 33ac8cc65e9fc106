/*
 * Writes the sensor records as JSON objects, from the inside out: a status calls the capability
 * overload for its four records, and these turn their lists into rows through rows_json. Fields
 * that may be missing are added after the fixed ones, so their absence carries meaning to the
 * reader.
 */
#include "core/tissue/status_json.h"

namespace kiv::tissue {
namespace {

// Tests presence and not the value: 0 seconds is written as 0, and only a missing time becomes
// null. The key itself stays in the row.
Json seconds_or_null(const std::optional<double>& seconds) {
    return seconds ? Json(*seconds) : Json(nullptr);
}

Json rows_json(const std::vector<SensorUseRow>& rows) {
    // Starting from an array makes an empty list come out as [] and not as null.
    Json list = Json::array();
    for (const SensorUseRow& row : rows) list.push_back(to_json(row));
    return list;
}

}  // namespace

Json to_json(const SensorUseRow& row) {
    Json out = {{"id", row.id},
                {"name", row.name},
                {"actor", row.actor},
                {"kind", row.kind},
                {"in_use", row.in_use},
                {"started_at", seconds_or_null(row.started_at)},
                {"stopped_at", seconds_or_null(row.stopped_at)},
                {"plain", row.plain}};
    if (!row.site.empty()) out["site"] = row.site;
    // Written only as true; a reader must take a missing key as false.
    if (row.knows_location) out["knows_location"] = true;
    if (!row.capability.empty()) out["capability"] = row.capability;
    if (!row.label.empty()) out["label"] = row.label;
    return out;
}

Json to_json(const CapabilityRecord& record) {
    Json out = {{"capability", record.capability},
                {"label", record.label},
                {"global_access", record.global_access},
                {"in_use", rows_json(record.in_use)},
                {"recent", rows_json(record.recent)}};
    // An absent list means the capability was not read, an empty one that it was read and held no
    // rows.
    if (record.supported) out["known"] = rows_json(record.known);
    out["supported"] = record.supported;
    out["note"] = record.note;
    return out;
}

// The braces nest on purpose: a list of key and value pairs becomes an object, as for `defaults`
// and `locks`. The top `in_use` is the status's own list and is not gathered here from the four
// records.
Json to_json(const DeviceStatus& status) {
    return {{"ok", status.ok},
            {"platform", status.platform},
            {"headline", status.headline},
            {"feeling", status.feeling},
            {"warnings", status.warnings},
            {"defaults",
             {{"watch_only", status.defaults.watch_only},
              {"lock_enabled", status.defaults.lock_enabled},
              {"note", status.defaults.note}}},
            {"camera", to_json(status.camera)},
            {"microphone", to_json(status.microphone)},
            {"screen", to_json(status.screen)},
            {"location", to_json(status.location)},
            {"in_use", rows_json(status.in_use)},
            {"locks",
             {{"camera_locked", status.locks.camera_locked},
              {"microphone_locked", status.locks.microphone_locked},
              {"screen_locked", status.locks.screen_locked},
              {"location_locked", status.locks.location_locked}}},
            {"checked_at", status.checked_at}};
}

Json to_json(const WatchPreference& preference) {
    return {{"watch_enabled", preference.watch_enabled},
            {"user_enabled_lock_once", preference.user_enabled_lock_once},
            {"hide_sensors_on_check", preference.hide_sensors_on_check}};
}

}  // namespace kiv::tissue
