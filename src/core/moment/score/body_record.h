// The body record: the one picture of "this moment" that the moment engine, the PC scan and
// the local API share. Four limbs (program, tracker, device, moment), each the answer of one
// part of Kiv, and one spoken line that sums them up. Plain values; any thread. No operation
// fails: a collaborator that fails leaves its limb calm, and sealing always completes a record.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "core/moment/score/moment_look.h"
#include "core/moment/score/moment_score.h"
#include "core/sense/pc/pc_clear.h"
#include "core/sense/trap/trap.h"
#include "core/tissue/camera_need.h"
#include "core/tissue/decision.h"
#include "core/tissue/device_hide.h"
#include "core/tissue/device_privacy.h"

namespace kiv::moment {

inline constexpr std::array<std::string_view, 4> LIMBS = {"program", "tracker", "device", "moment"};

// Member defaults are the calm limbs.
struct ProgramLimb {
    bool live = false;               // a remote-access tool is live
    std::string name;                // the first tool
    std::vector<std::string> tools;  // at most 6
};

struct TrackerLimb {
    bool fire = false;
    std::vector<std::string> starve_hosts;
    std::string hide;  // the name a tracker hid behind, or the last cut host
};

struct DeviceLimb {
    bool need = false;
    tissue::Decision decision = tissue::Decision::walk;  // set with tissue::set_decision()
    bool starve = false;
    bool check = false;
    bool walk = true;
    bool could_not_see = false;
    bool backed = true;
    std::string fact = "none_spiked";
    bool known_call = false;
    bool stacked = false;
    std::string host;
    std::string kicker = "YOU'RE GOOD";
    std::string line = "You're good.";
    std::string fact_line = "I only step in when camera or mic is actually on.";
    bool hidden = false;
    bool camera = false;
    bool mic = false;
    bool location = false;
};

struct MomentLimb {
    std::string band = "quiet";  // quiet, whisper, hold, full
    int score = 0;
    bool check = false;
    std::string reason;
    std::string kicker = "YOU'RE GOOD";
    std::string line = "You're good.";
    std::string fact_line = "I only step in when a link or pay page looks rushed.";
    std::optional<std::string> domain;  // only when the moment look answered
    std::optional<bool> unwanted_land;
};

// A limb that is none is missing; sealing puts the calm limb in its place.
struct BodyRecord {
    std::string host;  // lower case, trimmed, no trailing dot; empty for the PC as a whole
    std::optional<ProgramLimb> program;
    std::optional<TrackerLimb> tracker;
    std::optional<DeviceLimb> device;
    std::optional<MomentLimb> moment;
    std::optional<sense::TrapResult> trap;  // the trap decision for the host, or none
    std::string line;
    std::vector<std::string> limbs;

    Json to_json() const;
};

// What the limbs are built from. The default reaches the real parts; tests give fakes.
class BodySources {
public:
    virtual ~BodySources() = default;
    virtual sense::AccessSnapshot access_snapshot() = 0;
    virtual std::optional<sense::TrapResult> trap_notice(const sense::TrapBlock& block) = 0;
    virtual std::optional<std::string> newest_cut_host(double within_seconds) = 0;  // live feed
    virtual std::vector<tissue::SiteHide> site_hides() = 0;  // the stored site-hide list
    virtual tissue::CameraNeedCall site_wants_camera(
        const std::string& host, const std::optional<std::vector<tissue::SensorUseRow>>& in_use,
        bool allow_look) = 0;
    virtual tissue::CameraNeedCall pc_camera_need(
        const std::optional<tissue::DeviceStatus>& status,
        const std::optional<std::vector<tissue::SiteHide>>& hides) = 0;
    virtual moment::MomentSnapshot moment_snapshot(const std::string& quiet_mode) = 0;
    virtual moment::MomentLook moment_look(const moment::MomentSnapshot& snapshot) = 0;
    // The fire tails' starve: notes each host for the PAC file; gives the hosts it took.
    virtual std::vector<std::string> starve_hosts(const std::vector<std::string>& hosts) = 0;
    virtual bool is_known_call_host(const std::string& host) = 0;
    virtual Json soft_hide_for_need(const std::string& host) = 0;
    virtual void note_feed_hide(const std::string& host) = 0;
    virtual Json soft_hide_for_check(const std::string& host) = 0;
};

// The real sources, shared by every caller.
BodySources& default_body_sources();
// The same without the trap: for looks on the engine loop, where the trap may not run.
BodySources& trapless_body_sources();

namespace body {

// The calm record for the host (trimmed, lower case, trailing dots removed).
BodyRecord blank(std::string_view host = {});
// Every missing limb calm, `limbs` set, `line` computed.
BodyRecord seal(BodyRecord record);
// The one spoken line of the record (sealed first).
std::string line(const BodyRecord& record);

// The record for a visited host; the block goes to the trap.
BodyRecord look(const sense::TrapBlock& block, BodySources& sources = default_body_sources());
// The record for the PC as a whole.
BodyRecord snapshot(const std::optional<tissue::DeviceStatus>& device_status,
                    const std::optional<std::vector<tissue::SiteHide>>& hides,
                    BodySources& sources = default_body_sources());
// The record (the calm one when none) with its moment limb rebuilt from the snapshot; a record
// without a host takes the snapshot's `domain`.
BodyRecord with_moment(const std::optional<BodyRecord>& record,
                       const std::optional<moment::MomentSnapshot>& moment_snapshot,
                       BodySources& sources = default_body_sources());
// The act step: starves the tracker hosts and hides the host's sensors when the record calls for
// it.
BodyRecord keep(const BodyRecord& record, BodySources& sources = default_body_sources());
// The served snapshot with the sealed record under `body` (and its trap under `trap` when the
// snapshot has none).
Json attach(const std::optional<moment::MomentSnapshot>& moment_snapshot, const BodyRecord& record,
            BodySources& sources = default_body_sources());

}  // namespace body
}  // namespace kiv::moment
