// Body sources for tests: the answers come from the fields (their defaults are a calm PC with
// nothing going on), every call is noted by name ("camera:site.example", "starve:2", ...), and
// what the keep step starves and covers and the blocks the trap is shown are kept. One thread.
#pragma once

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/moment/score/body_record.h"

namespace kiv::test {

class FakeBodySources : public moment::BodySources {
public:
    using Strings = std::vector<std::string>;

    sense::AccessSnapshot access;
    std::optional<sense::TrapResult> trap;
    std::optional<std::string> cut;
    std::vector<tissue::SiteHide> hides;
    tissue::CameraNeedCall camera;
    moment::MomentSnapshot moment;
    // The moment look's answer; none reads the snapshot asked about as a look, `moment_line`
    // its line.
    std::optional<moment::MomentLook> look;
    std::string moment_line;
    std::optional<Strings> taken;  // the starve's answer; none takes every host asked
    bool call_host = false;
    bool hide_ok = false;  // the covers' answer
    bool everything_breaks = false;

    Strings calls;
    std::vector<sense::TrapBlock> blocks;  // shown to the trap
    std::vector<Strings> starved;          // each starve's hosts
    Strings covered;                       // hosts whose sensors the need asked to hide

    bool asked(const std::string& call) const {
        return std::find(calls.begin(), calls.end(), call) != calls.end();
    }

    sense::AccessSnapshot access_snapshot() override {
        note("access");
        return access;
    }
    std::optional<sense::TrapResult> trap_notice(const sense::TrapBlock& block) override {
        note("trap");
        blocks.push_back(block);
        return trap;
    }
    std::optional<std::string> newest_cut_host(double) override {
        note("cut");
        return cut;
    }
    std::vector<tissue::SiteHide> site_hides() override {
        note("hides");
        return hides;
    }
    tissue::CameraNeedCall site_wants_camera(
        const std::string& host, const std::optional<std::vector<tissue::SensorUseRow>>&,
        bool) override {
        note("camera:" + host);
        return camera;
    }
    tissue::CameraNeedCall pc_camera_need(
        const std::optional<tissue::DeviceStatus>&,
        const std::optional<std::vector<tissue::SiteHide>>&) override {
        note("pc_camera");
        return camera;
    }
    moment::MomentSnapshot moment_snapshot(const std::string& mode) override {
        note("snapshot:" + mode);
        return moment;
    }
    moment::MomentLook moment_look(const moment::MomentSnapshot& snapshot) override {
        note("look");
        if (look) return *look;
        moment::MomentLook read;
        read.band = snapshot.band;
        read.score = snapshot.score;
        read.check = snapshot.band == "hold";
        read.reason = snapshot.reason.value_or("");
        read.domain = snapshot.domain.value_or("");
        read.line = moment_line;
        return read;
    }
    Strings starve_hosts(const Strings& hosts) override {
        note("starve:" + std::to_string(hosts.size()));
        starved.push_back(hosts);
        return taken.value_or(hosts);
    }
    bool is_known_call_host(const std::string&) override {
        note("call");
        return call_host;
    }
    Json soft_hide_for_need(const std::string& host) override {
        note("hide_need:" + host);
        covered.push_back(host);
        return Json{{"ok", hide_ok}};
    }
    void note_feed_hide(const std::string& host) override { note("feed_hide:" + host); }
    Json soft_hide_for_check(const std::string& host) override {
        note("hide_check:" + host);
        return Json{{"ok", hide_ok}};
    }

private:
    void note(const std::string& call) {
        calls.push_back(call);
        if (everything_breaks) throw std::runtime_error(call + " broke");
    }
};

}  // namespace kiv::test
