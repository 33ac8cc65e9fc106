// The body record's real sources: the PC-clear signals, the trap, the live feed, the device
// side, the Moment Score and the fire tails, each through its subsystem's public header.
#include "core/moment/score/body_record.h"
#include "core/moment/score/moment_look.h"
#include "core/moment/score/moment_score.h"
#include "core/sense/pc/pc_clear.h"
#include "core/sense/trap/trap.h"
#include "core/tissue/camera_need.h"
#include "core/tissue/check_sensors.h"
#include "core/tissue/device_hide.h"
#include "core/trackers/feed/live_feed.h"
#include "core/trackers/pac/repel.h"

namespace kiv::moment {
namespace {

class DefaultBodySources : public BodySources {
public:
    sense::AccessSnapshot access_snapshot() override { return sense::access_snapshot(); }
    std::optional<sense::TrapResult> trap_notice(const sense::TrapBlock& block) override {
        return sense::notice_or_none(block);
    }
    std::optional<std::string> newest_cut_host(double within_seconds) override {
        return trackers::newest_cut_host(within_seconds);
    }
    std::vector<tissue::SiteHide> site_hides() override { return tissue::list_hides(); }
    tissue::CameraNeedCall site_wants_camera(
        const std::string& host, const std::optional<std::vector<tissue::SensorUseRow>>& in_use,
        bool allow_look) override {
        return tissue::site_wants_camera(host, in_use, allow_look);
    }
    tissue::CameraNeedCall pc_camera_need(
        const std::optional<tissue::DeviceStatus>& status,
        const std::optional<std::vector<tissue::SiteHide>>& hides) override {
        return tissue::pc_camera_need(status, hides);
    }
    moment::MomentSnapshot moment_snapshot(const std::string& quiet_mode) override {
        return moment::snapshot(quiet_mode);
    }
    moment::MomentLook moment_look(const moment::MomentSnapshot& snapshot) override {
        return moment::from_snap(snapshot);
    }
    std::vector<std::string> starve_hosts(const std::vector<std::string>& hosts) override {
        return trackers::repel::starve(hosts);
    }
    bool is_known_call_host(const std::string& host) override {
        return tissue::is_known_call_host(host);
    }
    Json soft_hide_for_need(const std::string& host) override {
        return tissue::soft_hide_for_need(host);
    }
    void note_feed_hide(const std::string& host) override { tissue::note_feed_hide(host); }
    Json soft_hide_for_check(const std::string& host) override {
        return tissue::soft_hide_for_check(host);
    }
};

// The trap of a DNS name runs on the pool once its answer is out, so a look on the engine loop
// reads no trap.
class TraplessBodySources final : public DefaultBodySources {
public:
    std::optional<sense::TrapResult> trap_notice(const sense::TrapBlock&) override {
        return std::nullopt;
    }
};

}  // namespace

moment::BodySources& default_body_sources() {
    static DefaultBodySources sources;
    return sources;
}

moment::BodySources& trapless_body_sources() {
    static TraplessBodySources sources;
    return sources;
}

}  // namespace kiv::moment
