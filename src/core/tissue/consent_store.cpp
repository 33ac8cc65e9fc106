/*
 * Reads sensor use from a registry tree with one key per capability, app entries below it and
 * desktop apps one level deeper. Two walks cover the same tree: one builds a worded row for each
 * used entry, the other returns at the first live one. Both take a stop time of zero as use still
 * going on. Location has a second source, the set of running programs, which is fetched once per
 * call and can turn a past use into a present one.
 */
#include "core/tissue/consent_store.h"

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "common/text.h"
#include "core/tissue/sensor_names.h"

namespace kiv::tissue {
namespace {

std::string key_of(std::string_view capability) {
    return std::string(CAPABILITY_ROOT) + "\\" + std::string(capability);
}

bool is_non_packaged(std::string_view name) { return to_lower_ascii(name) == "nonpackaged"; }

// A time value as Windows writes it; one of another type counts as absent.
std::optional<std::int64_t> time_value(const platform::Registry& registry, const std::string& key,
                                       std::string_view name) {
    const Result<platform::RegValue> read = registry.get_value(key, name);
    if (!read.ok()) return std::nullopt;
    // Both integer widths are accepted, since the number is read from the same field either way.
    if (read.value.type != platform::ValueType::qword &&
        read.value.type != platform::ValueType::dword)
        return std::nullopt;
    return static_cast<std::int64_t>(read.value.number);
}

// The rows of one key's app entries; "NonPackaged" is walked the same way for desktop apps.
void walk(const platform::Registry& registry, const std::string& key, const Capability& capability,
          bool desktop, std::vector<SensorUseRow>& rows) {
    const Result<std::vector<std::string>> names = registry.subkeys(key);
    if (!names.ok()) return;
    for (const std::string& id : names.value) {
        const std::string entry = key + "\\" + id;
        // The nested call sets desktop, so the group is opened once and its own children are taken
        // as apps. Its rows join the same list, at the point where the group stood in the key
        // order.
        if (!desktop && is_non_packaged(id)) {
            walk(registry, entry, capability, true, rows);
            continue;
        }
        const std::optional<std::int64_t> stop = time_value(registry, entry, "LastUsedTimeStop");
        const std::optional<std::int64_t> start = time_value(registry, entry, "LastUsedTimeStart");
        // An entry with neither time may hold a permission but shows no use, so it gives no row.
        if (!stop && !start) continue;
        SensorUseRow row{.id = id, .name = friendly_app_name(id)};
        row.actor = classify_actor(id, row.name);
        row.kind = desktop ? "desktop" : "store";
        // A present stop of 0 means the use has not ended. A missing stop is not the same as 0: an
        // entry with just a start time becomes a row that is not in use.
        row.in_use = stop && *stop == 0;
        row.started_at = filetime_to_unix(start);
        // The zero stop of a live row is a marker and not a moment, so it is not converted to a
        // time.
        if (!row.in_use) row.stopped_at = filetime_to_unix(stop);
        row.plain = actor_plain(row.name, capability.label, row.in_use, row.actor);
        // Not built yet: the site of a browser row, from the window in front or the open tabs.
        rows.push_back(std::move(row));
    }
}

std::string location_sentence(const SensorUseRow& row) {
    const std::string name = row.name.empty() ? "An app" : row.name;
    if (row.actor == "browser") {
        // Naming a site needs row.site to be filled; without one the sentence speaks of a site in
        // general.
        if (!row.site.empty())
            return (row.name.empty() ? "Browser" : row.name) +
                   " is open and has used your location. You were on " + row.site + ".";
        return name +
               " is open and has used your location on this PC. a site in that browser can know "
               "where you are.";
    }
    if (row.actor == "game") return name + " (game) is open and has used your location on this PC.";
    return name + " is open and has used your location on this PC. It can know where you are.";
}

// A location app that is open now, having used location before, can know where the person is.
void promote_location_knowers(std::vector<SensorUseRow>& rows,
                              const std::set<std::string>& running) {
    if (running.empty()) return;
    for (SensorUseRow& row : rows) {
        // Rows that are already live keep their first wording. A promoted row keeps the stop time
        // of its last recorded use even though in_use becomes true, and knows_location tells it
        // apart from a row whose stop was 0.
        if (row.in_use || !location_actor_alive(row.id, row.name, running)) continue;
        row.in_use = true;
        row.knows_location = true;
        row.plain = location_sentence(row);
    }
}

bool any_live(const platform::Registry& registry, const std::string& key, bool desktop,
              const std::set<std::string>& running) {
    const Result<std::vector<std::string>> names = registry.subkeys(key);
    if (!names.ok()) return false;
    for (const std::string& id : names.value) {
        const std::string entry = key + "\\" + id;
        if (!desktop && is_non_packaged(id)) {
            // A hit among the desktop apps ends the whole probe, while a miss goes on with the
            // remaining entries of the outer key.
            if (any_live(registry, entry, true, running)) return true;
            continue;
        }
        const std::optional<std::int64_t> stop = time_value(registry, entry, "LastUsedTimeStop");
        if (stop && *stop == 0) return true;
        // The set is empty for sensors other than location, which switches this test off and
        // leaves the stop time to decide.
        if (!running.empty() && location_actor_alive(id, friendly_app_name(id), running))
            return true;
    }
    return false;
}

}  // namespace

bool consent_store_available(const platform::Registry& registry) {
    return registry.key_exists(CAPABILITY_ROOT);
}

CapabilityRecord read_capability(const platform::Registry& registry, const Capability& capability,
                                 const RunningPrograms& running) {
    const std::string key = key_of(capability.key);
    // Returns before supported is set, so a capability without a key stays an unread record with a
    // reason.
    if (!registry.key_exists(key))
        return unread_record(capability, "No Windows privacy record found for " +
                                             std::string(capability.label) + " yet.");
    CapabilityRecord record = unread_record(capability, {});
    record.supported = true;
    const Result<platform::RegValue> access = registry.get_value(key, "Value");
    // A global setting that cannot be read counts as "Allow".
    record.global_access = access.ok() ? access.value.data : "Allow";
    std::vector<SensorUseRow> rows;
    walk(registry, key, capability, false, rows);
    // The callback is tested before it is called because calling an empty std::function throws.
    // Promotion has to come before the rows are moved into the record, as it rewrites in_use and
    // the wording.
    if (capability.key == "location" && running) promote_location_knowers(rows, running());
    fill_rows(record, std::move(rows));
    return record;
}

bool capability_any_live(const platform::Registry& registry, const Capability& capability,
                         const RunningPrograms& running) {
    const std::string key = key_of(capability.key);
    if (!registry.key_exists(key)) return false;
    // The program list is asked for once, before the walk, and just for location; a camera probe
    // never pays for it.
    const std::set<std::string> names =
        capability.key == "location" && running ? running() : std::set<std::string>{};
    return any_live(registry, key, false, names);
}

}  // namespace kiv::tissue
