// The PC scan: one verdict on whether this PC (or the window in view) is all right at this
// moment. It puts together what every limb sees now (trackers stopped, sensors in use, someone
// else on the PC, the copied text, the Moment Score, the PC's speed), lets the moment engine's
// decision rule turn that into one decision word, opens a Kiv Check when the rule says so, and
// gives one ScanReport. It never fails as a whole: each input has a calm fallback.
//
// Runs on a worker thread (it lists processes and folders, reads the clipboard and may run a
// Check with a public fetch); it keeps no state of its own. The sources are borrowed.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "core/moment/decide/decide_act.h"
#include "core/moment/intake/clipboard_watch.h"
#include "core/moment/pause/money_pause.h"
#include "core/moment/score/body_record.h"
#include "core/moment/score/moment_score.h"
#include "core/sense/pc/focus.h"
#include "core/sense/pc/pc_clear.h"
#include "core/tissue/decision.h"
#include "core/tissue/device_hide.h"
#include "core/tissue/device_privacy.h"
#include "core/trackers/feed/live_feed.h"

namespace kiv::act {

inline constexpr std::size_t SCAN_ITEMS_MAX = 6;
inline constexpr std::size_t SCAN_QUIET_MAX = 8;
inline constexpr std::size_t SCAN_RECENT_CUTS = 16;
inline constexpr std::size_t SCAN_VIEW_TITLE_MAX = 120;

struct ScanFinding {
    std::string limb;  // tracker, device, program, clipboard, moment or performance
    std::string name;  // the section name
    std::string title;
    std::vector<std::string> items;  // non-empty, at most SCAN_ITEMS_MAX
    std::string tone;                // ok, warn or stop
};

// A tracker host of the status board's snapshot.
struct QuietHost {
    std::string domain;
    std::string who;
    bool today = false;
};

// The tracker snapshot: recent blocks and the hosts seen.
struct QuietSnapshot {
    std::string line;
    long long today_hosts = 0;  // the tracker count
    std::vector<trackers::LiveCutItem> now;
    std::vector<QuietHost> hosts;
};

struct ScanView {
    std::string exe;
    std::string name;  // the window's name, else its executable
    bool browser = false;
    std::string title;  // at most SCAN_VIEW_TITLE_MAX characters
};

struct ScanPerformance {
    std::string headline;
    std::string plain;
    std::vector<std::string> lines;  // at most SCAN_ITEMS_MAX
    bool heavy = false;
    Json overall = Json::object();  // the summary's own parts, as the status board gave them
    Json surf = Json::object();
    Json apps = Json::object();
};

struct ScanProgram {
    sense::AccessSnapshot
        block;  // in view scope only remote_live, remote_tools, downloads and line
    bool live = false;
    std::vector<std::string> tools;  // at most SCAN_ITEMS_MAX
};

struct ScanInputs {
    std::optional<QuietSnapshot> quiet;
    std::optional<tissue::DeviceStatus> devices;
    std::optional<std::vector<tissue::SiteHide>> hides;  // the site covers of the device status
    // The status board's summary, passed through as the board serves it.
    std::optional<Json> internet;
    std::string scope = "pc";  // "view", "in_view" or "foreground" for the window in view
};

struct ScanReport {
    bool ok = true;
    std::string line;
    std::string kicker;
    tissue::Decision decision = tissue::Decision::walk;
    std::string tone;   // ok, warn or stop
    std::string scope;  // pc or view
    std::optional<ScanView> view;
    std::vector<ScanFinding> findings;  // tracker, device, program, then the present others
    std::optional<moment::MoneyPause> hold;
    tissue::DeviceStatus devices;
    QuietSnapshot quiet;
    std::optional<Json> internet;
    ScanPerformance performance;
    moment::BodyRecord body;
    tissue::DecideVerdict verdict;
    moment::ClipboardLook clipboard;  // its hold is the report's `hold` when one came from the text
    ScanProgram program;
};

// Everything the scan reads or asks; the defaults are the program's, tests give fakes.
struct PcScanSources {
    std::function<sense::FocusWindow()> in_view;
    std::function<std::vector<trackers::LiveCutItem>()> recent_cuts;
    std::function<tissue::DeviceStatus()> device_status;
    std::function<sense::AccessSnapshot()> access_scan;
    std::function<moment::ClipboardLook()> clipboard_look;  // with the moment engine's intake on
    std::function<moment::MomentSnapshot()> moment_snapshot;
    std::function<bool(const tissue::DeviceStatus&,
                       const std::optional<std::vector<tissue::SiteHide>>&)>
        known_call;
    std::function<std::vector<moment::MoneyPause>()> pending_pauses;  // newest first
    // The kind of the site guard's first hit on the host, "" for a hit without one.
    std::function<std::optional<std::string>(std::string_view host)> host_hit;
    std::function<tissue::DecideVerdict(const tissue::DecideAsk&)> resolve;
    std::function<moment::AppliedVerdict(const tissue::DecideVerdict&, const moment::DecideApply&)>
        apply;
    moment::BodySources* body = nullptr;  // none: the shared body sources
};

PcScanSources default_pc_scan_sources();

ScanReport scan(const ScanInputs& inputs = {},
                const PcScanSources& sources = default_pc_scan_sources());

}  // namespace kiv::act
