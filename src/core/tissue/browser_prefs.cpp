/*
 * Writes camera and microphone block exceptions into the Preferences JSON of each given browser
 * profile. write_preferences reduces the rows to one host set per sensor and joins them with the
 * hosts remembered in the app state. For each profile it then opens the file, merges, keeps a
 * backup and writes. The remembered hosts are how a later run knows which keys to take out once a
 * host has left the rows, so they are stored last, after the outcome of each profile is known. A
 * profile that fails marks the step and the loop goes on to the next.
 */
#include "core/tissue/browser_prefs.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <system_error>

#include "common/clock.h"
#include "common/logging.h"
#include "core/persist/app_state.h"
#include "platform/atomic_file.h"

namespace kiv::tissue {
namespace {
namespace fs = std::filesystem;

using HostSet = std::set<std::string>;

// Hosts per sensor: the current list's, or those Kiv wrote before.
struct SensorHosts {
    HostSet camera;
    HostSet mic;
};

// Hosts go through device_site_key first, so rows that give the same key share one entry, and a
// row with neither flag adds nothing.
SensorHosts hosts_of(const std::vector<SiteHide>& rows) {
    SensorHosts hosts;
    for (const SiteHide& row : rows) {
        const std::string host = device_site_key(row.host);
        if (host.empty()) continue;
        if (row.camera) hosts.camera.insert(host);
        if (row.mic) hosts.mic.insert(host);
    }
    return hosts;
}

// Reads leniently: a missing list, a wrong type or an entry that is no string gives fewer hosts
// and no error.
HostSet stored_set(const Json& stored, const char* name) {
    HostSet hosts;
    if (!stored.is_object()) return hosts;
    const auto list = stored.find(name);
    if (list == stored.end() || !list->is_array()) return hosts;
    for (const Json& host : *list)
        if (host.is_string()) hosts.insert(device_site_key(host.get<std::string>()));
    // A stored string with no usable host has an empty key, which must not count as a host.
    hosts.erase(std::string());
    return hosts;
}

SensorHosts written_before() {
    const Json stored = persist::get(persist::state::DEVICE_PREFS_HOSTS);
    return {stored_set(stored, "camera"), stored_set(stored, "mic")};
}

void remember_written(const SensorHosts& hosts) {
    persist::patch(persist::state::DEVICE_PREFS_HOSTS,
                   Json{{"camera", Json(hosts.camera)}, {"mic", Json(hosts.mic)}});
}

// The map at `name` inside `parent`, made when missing; null when something else stands there.
// Adding a key to an ordered map moves its siblings, so a pointer is good only until the next
// key is added to the same parent.
Json* map_at(Json& parent, const char* name) {
    // operator[] adds a null when the key is missing, so a missing key and a stored null both
    // become an empty map. The parent must itself be an object.
    Json& child = parent[name];
    if (child.is_null()) child = Json::object();
    return child.is_object() ? &child : nullptr;
}

// Names are compared exactly and `running` is lower case, so process_names must be lower case to
// match.
bool is_running(const platform::BrowserProfile& profile, const std::set<std::string>& running) {
    return std::any_of(profile.process_names.begin(), profile.process_names.end(),
                       [&](const std::string& name) { return running.contains(name); });
}

// The Preferences document to change: the file's, or a new one in an existing profile folder;
// none to skip the browser, and `failed` when the file is there but is no document (never
// replaced by one built from nothing).
struct Opened {
    std::optional<Json> document;
    std::optional<std::string> original;
    bool failed = false;
};

Opened open_preferences(const fs::path& file) {
    std::error_code ec;
    if (fs::exists(file, ec)) {
        std::optional<std::string> bytes = read_file(file);
        if (!bytes) return {.failed = true};
        std::optional<Json> document = parse_json(*bytes);
        if (!document || !document->is_object()) return {.failed = true};
        return {.document = std::move(document), .original = std::move(bytes)};
    }
    // `original` stays unset for a new document, so no backup is made of a file that never
    // existed.
    if (fs::is_directory(file.parent_path(), ec)) return {.document = Json::object()};
    return {};
}

// `managed` must cover every host whose keys may go, old and new. On false the document may
// already hold new empty maps, so the caller must drop it.
bool merge(Json& document, const HostSet& managed, const SensorHosts& hosts) {
    Json* profile = map_at(document, "profile");
    Json* settings = profile != nullptr ? map_at(*profile, "content_settings") : nullptr;
    Json* exceptions = settings != nullptr ? map_at(*settings, "exceptions") : nullptr;
    if (exceptions == nullptr || map_at(*exceptions, "media_stream_camera") == nullptr ||
        map_at(*exceptions, "media_stream_mic") == nullptr)
        return false;
    // Both maps exist by now, so these lookups add no key to the parent and the two pointers stay
    // good together.
    Json* camera = &(*exceptions)["media_stream_camera"];
    Json* mic = &(*exceptions)["media_stream_mic"];
    for (const std::string& host : managed) {
        // Keys leave both maps before the blocks are written, so a host that went from camera and
        // mic to mic only loses its camera block.
        for (const std::string& key : content_setting_keys(host)) {
            camera->erase(key);
            mic->erase(key);
        }
    }
    // Seconds become whole milliseconds, kept as a string: 12.5 gives "12500".
    const std::string stamp = std::to_string(static_cast<std::int64_t>(kiv::now() * 1000));
    const Json block = {{"last_modified", stamp}, {"setting", 2}};
    for (const std::string& host : hosts.camera)
        for (const std::string& key : content_setting_keys(host)) (*camera)[key] = block;
    for (const std::string& host : hosts.mic)
        for (const std::string& key : content_setting_keys(host)) (*mic)[key] = block;
    return true;
}

// The person's own file, kept once: a copy that exists already is never replaced.
void keep_first_backup(const fs::path& folder, const std::string& name,
                       const std::string& original) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    // The profile name is part of the file name, so two profiles with the same name would share
    // one backup.
    const Status kept = create_file_atomic(folder / ("kiv_prefs_" + name + ".bak"), original);
    if (!kept.ok() && kept.code != ErrorCode::file_exists)
        kiv::log::get("sensor_cover")
            ->debug("could not keep preferences backup {}: {}", name, kept.detail);
}

}  // namespace

// merge erases and writes through this one list. A form dropped from it would stay behind in files
// already written.
std::vector<std::string> content_setting_keys(std::string_view given) {
    const std::string host = device_site_key(given);
    if (host.empty()) return {};
    std::vector<std::string> keys;
    for (const char* scheme : {"https://", "http://"}) {
        for (const char* wild : {"[*.]", ""}) {
            const std::string base = std::string(scheme) + wild + host;
            keys.push_back(base + ",*");
            keys.push_back(base + ":443,*");
        }
    }
    return keys;
}

PrefsStep write_preferences(const PrefsTargets& targets, const std::vector<SiteHide>& rows) {
    const SensorHosts hosts = hosts_of(rows);
    const SensorHosts before = written_before();
    // With a.com remembered and only b.com in the rows, both are managed: merge erases the keys of
    // both and writes b.com back.
    HostSet managed = hosts.camera;
    for (const HostSet* set : {&hosts.mic, &before.camera, &before.mic})
        managed.insert(set->begin(), set->end());

    PrefsStep step;
    for (const platform::BrowserProfile& profile : targets.profiles) {
        if (is_running(profile, targets.running)) {
            step.browser_open = true;
            // Without a profile folder there is nothing to wait for, so only an existing one
            // defers the step.
            if (fs::exists(profile.profile_folder)) step.deferred = true;
            continue;
        }
        const fs::path file = profile.profile_folder / "Preferences";
        Opened opened = open_preferences(file);
        if (opened.failed) {
            kiv::log::get("sensor_cover")
                ->warn("could not read preferences {}: not a preferences file", file.string());
            step.ok = false;
            continue;
        }
        // No profile folder means nothing to change here, which is not a failure.
        if (!opened.document) continue;
        if (!merge(*opened.document, managed, hosts)) {
            kiv::log::get("sensor_cover")
                ->warn("could not write preferences {}: {}", file.string(),
                       "its exceptions are not maps");
            step.ok = false;
            continue;
        }
        if (opened.original)
            keep_first_backup(targets.backup_folder, profile.name, *opened.original);
        // Written compactly on one line, with non-ASCII characters escaped.
        const Status written = write_file_atomic(file, opened.document->dump(-1, ' ', true));
        if (!written.ok()) {
            kiv::log::get("sensor_cover")
                ->warn("could not write preferences {}: {}", file.string(), written.detail);
            step.ok = false;
            continue;
        }
        step.wrote = true;
    }
    // Hosts that left the list stay remembered until every profile has lost their keys.
    SensorHosts remember = hosts;
    // If a.com left the list while a browser was open, it stays remembered, and a run after that
    // browser closes still erases its keys.
    if (!step.ok || step.deferred) {
        remember.camera.insert(before.camera.begin(), before.camera.end());
        remember.mic.insert(before.mic.begin(), before.mic.end());
    }
    // Unchanged sets cause no state write.
    if (remember.camera != before.camera || remember.mic != before.mic) remember_written(remember);
    return step;
}

}  // namespace kiv::tissue
