// The "covers this PC" view of the status board: which of five protection layers are on for the
// whole PC, with a headline and up to three lines. A layer this build cannot check (a setting
// that only lands in a stand-in of our own) is reported as not checked and is never counted as
// on. Any thread; it keeps no state and every question it asks is read-only.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/json.h"
#include "core/sense/pc/connection_scan.h"
#include "core/tissue/device_privacy.h"
#include "core/trackers/protection/ad_opt_outs.h"
#include "core/trackers/protection/system_dns_shield.h"
#include "platform/system_reach.h"

namespace kiv::sense {

inline constexpr std::size_t COVER_LINES_MAX = 3;

struct CoverLayer {
    std::string id;        // system_dns, system_proxy, ad_id, all_processes or sensors
    bool checked = false;  // the question behind the layer could be asked on this PC
    bool on = false;       // never true unless checked
    std::string plain;
    std::optional<std::size_t> count;  // all_processes: rows of the last connection scan
    std::optional<bool> in_use;        // sensors: some sensor is in use (served as "using")
};

struct CoverView {
    std::string scope = "windows_os";
    std::vector<CoverLayer> layers;  // the five, in the order above
    int layers_on = 0;
    std::string headline;
    std::vector<std::string> lines;  // plain lines of the layers that are on, at most 3

    Json to_json() const;
};

// What the view asks; the defaults are the program's.
struct CoverSources {
    std::function<platform::SystemReach()> reach = platform::system_reach;
    std::function<trackers::SystemShieldState()> system_dns = trackers::get_system_dns_shield_state;
    std::function<bool()> proxy_active;  // default: Kiv's proxy settings are in force
    std::function<trackers::AdIdStatus()> ad_id = trackers::ad_id_status;
    std::function<bool()> connections_readable;  // default: the PC's TCP table can be read
    std::function<std::vector<FeederRow>()> feeder_rows = connection_scan_look;
    std::function<tissue::DeviceStatus()> device_status = tissue::get_status;
};

CoverSources default_cover_sources();

CoverView cover_snapshot(const CoverSources& sources = default_cover_sources());

}  // namespace kiv::sense
