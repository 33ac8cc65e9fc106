/*
 * Breaks off a hidden site's live camera or microphone use in a listed browser by denying that
 * browser's consent entries for a moment and then putting the earlier values back. The hidden
 * hosts are matched against the in-use rows of one sensor status, which gives the browsers to cut
 * for each sensor. Consent is held per program and not per site, so the denial also reaches the
 * browser's other sites while it lasts. What was read before the denial is what the restore
 * writes, so the two steps must stay paired.
 */
#include "core/tissue/live_cut.h"

#include <array>
#include <set>
#include <string>

#include "common/hook.h"
#include "common/text.h"
#include "core/tissue/consent_entries.h"

namespace kiv::tissue {
namespace {

constexpr std::string_view LOGGER = "sensor_cover";
constexpr std::array<std::string_view, 3> CUT_BROWSERS = {"chrome.exe", "msedge.exe", "brave.exe"};

// Takes what follows the last '#', backslash or slash: "C:#Apps#Chrome.exe" gives "chrome.exe". An
// id with no separator is used whole.
std::string exe_leaf(std::string_view id) {
    const std::size_t cut = id.find_last_of("#\\/");
    return to_lower_ascii(cut == std::string_view::npos ? id : id.substr(cut + 1));
}

// Either field is enough, so a row with no capability still counts by its label.
bool is_camera_use(const SensorUseRow& row) {
    const std::string capability = to_lower_ascii(row.capability);
    return capability == "webcam" || capability == "camera" ||
           to_lower_ascii(row.label).find("camera") != std::string::npos;
}

// Looking for "mic" within the label also finds "microphone".
bool is_mic_use(const SensorUseRow& row) {
    const std::string capability = to_lower_ascii(row.capability);
    return capability == "microphone" || capability == "mic" ||
           to_lower_ascii(row.label).find("mic") != std::string::npos;
}

using Names = std::set<std::string, std::less<>>;

// The browsers (by file name) whose live use of a hidden host needs the cut.
struct Needed {
    Names camera;
    Names mic;
};

Needed needed_cuts(const std::vector<SensorUseRow>& in_use, const Names& camera_hosts,
                   const Names& mic_hosts) {
    Needed needed;
    for (const SensorUseRow& row : in_use) {
        const std::string site = device_site_key(row.site);
        // A use with no known site cannot be tied to a hidden host and is left alone.
        if (site.empty()) continue;
        const std::string browser = exe_leaf(row.id);
        if (std::find(CUT_BROWSERS.begin(), CUT_BROWSERS.end(), browser) == CUT_BROWSERS.end())
            continue;
        // Hosts are compared whole here, without the subdomain match of hide_for_site.
        if (camera_hosts.contains(site) && is_camera_use(row)) needed.camera.insert(browser);
        if (mic_hosts.contains(site) && is_mic_use(row)) needed.mic.insert(browser);
    }
    return needed;
}

// Denies the entries of the browsers for one capability; gives what they held before, or
// nothing when no entry was denied.
std::vector<ConsentValue> deny(platform::Registry& registry, std::string_view capability,
                               const Names& browsers) {
    std::vector<std::string> paths;
    for (const std::string_view browser : CUT_BROWSERS) {
        if (!browsers.contains(browser)) continue;
        for (std::string& path : walk_exe_consent_paths(registry, capability, browser))
            paths.push_back(std::move(path));
    }
    if (paths.empty()) return {};
    // Must be read before the denial; read afterwards, the values would be the denied ones and the
    // restore would leave the browser blocked.
    std::vector<ConsentValue> before = read_consent_values(registry, paths);
    if (!set_consent_paths(registry, paths, true)) return {};
    return before;
}

}  // namespace

LiveCut cut_live_browser_sensors(const LiveCutSources& sources, const std::vector<SiteHide>& rows) {
    Names camera_hosts;
    Names mic_hosts;
    for (const SiteHide& row : rows) {
        const std::string host = device_site_key(row.host);
        if (host.empty()) continue;
        // Only camera and microphone are cut; a row that hides just the location adds no host.
        if (row.camera) camera_hosts.insert(host);
        if (row.mic) mic_hosts.insert(host);
    }
    // Tested before the status is read, so a list with nothing to cut costs no sensor read.
    if ((camera_hosts.empty() && mic_hosts.empty()) || sources.registry == nullptr ||
        !sources.status)
        return {};
    const std::optional<DeviceStatus> status = hook::attempt(
        {LOGGER, "The sensor status for the live cut"},
        [&] { return std::optional(sources.status()); }, std::optional<DeviceStatus>());
    if (!status) return {};
    const Needed needed = needed_cuts(status->in_use, camera_hosts, mic_hosts);
    if (needed.camera.empty() && needed.mic.empty()) return {};

    // Both sensors are denied before the one wait, so they share it and are restored together.
    std::vector<ConsentValue> denied = deny(*sources.registry, "webcam", needed.camera);
    std::vector<ConsentValue> mic = deny(*sources.registry, "microphone", needed.mic);
    denied.insert(denied.end(), mic.begin(), mic.end());
    if (denied.empty()) return {};
    // Run through the hook so that a wait that fails still goes on to the restore; skipping that
    // would leave the browser denied for all its sites.
    if (sources.wait) hook::attempt({LOGGER, "The live cut's wait"}, [&] { sources.wait(); });
    restore_consent_values(*sources.registry, denied);
    return {.cut = true, .camera = !needed.camera.empty(), .mic = !needed.mic.empty()};
}

}  // namespace kiv::tissue
