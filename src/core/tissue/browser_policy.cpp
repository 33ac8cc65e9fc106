/*
 * Publishes the hidden sites as numbered URL lists in the registry, one list per sensor, for
 * Chromium browsers under each policy root and for Firefox under its permissions key. Both entry
 * points build a sensor's list from the same rows with urls_of and hand it to write_list, which
 * makes the key match the list. A failed list does not stop the following ones; it only turns the
 * overall result false. They differ on an empty list: Chromium's key is deleted, while Firefox's
 * key stays and is emptied.
 */
#include "core/tissue/browser_policy.h"

#include <algorithm>
#include <set>

#include "common/logging.h"

namespace kiv::tissue {
namespace {

enum class Sensor { location, camera, mic };

bool covers(const SiteHide& row, Sensor sensor) {
    switch (sensor) {
        case Sensor::location:
            return row.location;
        case Sensor::camera:
            return row.camera;
        case Sensor::mic:
            return row.mic;
    }
    return false;
}

// The URLs of one sensor, in ascending host order, each host once.
std::vector<std::string> urls_of(const std::vector<SiteHide>& rows, Sensor sensor) {
    std::set<std::string> hosts;
    for (const SiteHide& row : rows) {
        // Hosts are compared by their site key, so rows that reduce to the same key give one URL;
        // a row without a key is skipped.
        const std::string host = device_site_key(row.host);
        if (!host.empty() && covers(row, sensor)) hosts.insert(host);
    }
    std::vector<std::string> urls;
    for (const std::string& host : hosts) urls.push_back(policy_url(host));
    return urls;
}

bool is_numbered(std::string_view name) {
    return !name.empty() &&
           std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Writes "1".."n", then takes away every other numbered value (a failure to take one away is
// passed over). An empty list with `drop_empty` loses its key.
bool write_list(platform::Registry& registry, const std::string& key,
                const std::vector<std::string>& urls, bool drop_empty) {
    const auto log = kiv::log::get("sensor_cover");
    if (urls.empty() && drop_empty) {
        if (!registry.key_exists(key)) return true;
        const Status dropped = registry.delete_key(key);
        if (!dropped.ok()) log->debug("could not drop policy list {}: {}", key, dropped.detail);
        return true;
    }
    if (const Status made = registry.create_key(key); !made.ok()) {
        log->debug("could not open policy list {}: {}", key, made.detail);
        return false;
    }
    std::set<std::string> written;
    // New values are written before old ones are removed, so a failure halfway returns with the
    // remaining old entries still in place. Going from three URLs to two overwrites "1" and "2"
    // and leaves "3" for the loop below.
    for (std::size_t i = 0; i < urls.size(); ++i) {
        const std::string name = std::to_string(i + 1);
        const Status set = registry.set_value(key, name, platform::RegValue::of_string(urls[i]));
        if (!set.ok()) {
            log->debug("could not write policy list {}: {}", key, set.detail);
            return false;
        }
        written.insert(name);
    }
    const Result<std::vector<platform::NamedValue>> values = registry.values(key);
    // The new URLs are already in place here, so being unable to list leftovers still counts as
    // success.
    if (!values.ok()) return true;
    for (const platform::NamedValue& value : values.value) {
        // Values whose names are not all digits are kept, while a name such as "01" is numbered
        // but not among those written, and is removed.
        if (!is_numbered(value.name) || written.contains(value.name)) continue;
        if (const Status gone = registry.delete_value(key, value.name); !gone.ok())
            log->debug("could not drop {} of {}: {}", value.name, key, gone.detail);
    }
    return true;
}

}  // namespace

std::string policy_url(std::string_view host) {
    const std::string site = device_site_key(host);
    return site.empty() ? std::string() : "https://[*.]" + site;
}

bool write_policy_lists(platform::Registry& registry, const std::vector<SiteHide>& rows) {
    static constexpr std::array<std::pair<std::string_view, Sensor>, 3> LISTS = {{
        {"GeolocationBlockedForUrls", Sensor::location},
        {"VideoCaptureBlockedForUrls", Sensor::camera},
        {"AudioCaptureBlockedForUrls", Sensor::mic},
    }};
    bool ok = true;
    for (const std::string_view root : CHROMIUM_POLICY_ROOTS) {
        for (const auto& [subkey, sensor] : LISTS) {
            const std::string key = std::string(root) + "\\" + std::string(subkey);
            // The call stands before "&& ok" so that it still runs after an earlier failure; the
            // other way round, short-circuiting would skip the remaining lists.
            ok = write_list(registry, key, urls_of(rows, sensor), true) && ok;
        }
    }
    return ok;
}

bool write_firefox_lists(platform::Registry& registry, const std::vector<SiteHide>& rows) {
    static constexpr std::array<std::pair<std::string_view, Sensor>, 3> LISTS = {{
        {"Camera", Sensor::camera},
        {"Microphone", Sensor::mic},
        {"Location", Sensor::location},
    }};
    bool ok = true;
    for (const auto& [name, sensor] : LISTS) {
        const std::string key =
            std::string(FIREFOX_PERMISSIONS) + "\\" + std::string(name) + "\\Block";
        const std::vector<std::string> urls = urls_of(rows, sensor);
        // An empty list that was never written has no key to empty.
        if (urls.empty() && !registry.key_exists(key)) continue;
        // Passing false keeps the key when the last site is removed: no URLs are written, and
        // every numbered value is then taken away.
        ok = write_list(registry, key, urls, false) && ok;
    }
    return ok;
}

}  // namespace kiv::tissue
