/*
 * Gathers what the sources report into a record of four limbs (program, tracker, device, moment)
 * and picks one spoken line from them. look builds it for a trap block's host, snapshot for the
 * whole PC, with_moment refreshes a given record, and keep acts on one by starving hosts and
 * hiding sensors. Exceptions from a source are caught where it is asked, so a failure costs only
 * its own part of the record. Changes end in seal, which must run last because the line is derived
 * from all four limbs.
 */
#include "core/engine/body_record.h"

#include <cstdint>

#include "common/host_name.h"
#include "common/text.h"
#include "core/tissue/device_hide.h"

namespace kiv::core {
namespace {

constexpr std::size_t MAX_TOOLS = 6;
constexpr double RECENT_CUT_SECONDS = 90.0;

// Words of a moment reason that call for hiding the sensors on a Check.
constexpr std::array<std::string_view, 7> RISKY_REASON_WORDS = {
    "remote", "gift", "wire", "crypto", "pay", "money", "clipboard"};

std::string or_else(const std::string& value, std::string fallback) {
    return value.empty() ? fallback : value;
}

// Keeps order and duplicates. Empty items do not count towards the limit: with a limit of 6, one
// empty string followed by seven names gives the first six names.
std::vector<std::string> non_empty(const std::vector<std::string>& list,
                                   std::size_t limit = SIZE_MAX) {
    std::vector<std::string> out;
    for (const std::string& item : list) {
        if (out.size() == limit) break;
        if (!item.empty()) out.push_back(item);
    }
    return out;
}

// live comes straight from the snapshot and name from the first non-empty tool, so the limb can be
// live with an empty name.
ProgramLimb program_limb(BodySources& sources) {
    try {
        const sense::AccessSnapshot snapshot = sources.access_snapshot();
        ProgramLimb limb;
        limb.tools = non_empty(snapshot.remote_tools, MAX_TOOLS);
        limb.live = snapshot.remote_live;
        if (!limb.tools.empty()) limb.name = limb.tools.front();
        return limb;
    } catch (...) {
        return {};  // a failing signal leaves the limb calm
    }
}

// Fires on a trap that names hosts to starve or decides "starve", else on a host cut within the
// last 90 seconds.
TrackerLimb tracker_limb(const std::optional<sense::TrapResult>& trap, BodySources& sources) {
    TrackerLimb limb;
    if (trap) {
        limb.starve_hosts = non_empty(trap->starve_hosts);
        limb.hide = or_else(trap->look.hide, trap->cloaked_as);
        limb.fire = !limb.starve_hosts.empty() || trap->decision == "starve";
    }
    // The feed is asked only when the trap did not fire. A name the trap already put in hide is
    // kept even when the feed is what makes the limb fire.
    if (!limb.fire) {
        try {
            if (auto cut = sources.newest_cut_host(RECENT_CUT_SECONDS)) {
                limb.fire = true;
                if (limb.hide.empty()) limb.hide = *cut;
            }
        } catch (...) {
            // A failing feed says nothing was cut.
        }
    }
    return limb;
}

// hidden is set by a matching row whatever its sensor flags, so it can be true while the other
// three are false.
struct Cover {
    bool hidden = false;
    bool camera = false;
    bool mic = false;
    bool location = false;
};

// The hides that cover the host (the first matching row), or every row for the PC.
Cover sensor_cover(const std::string& host,
                   const std::optional<std::vector<tissue::SiteHide>>& hides,
                   BodySources& sources) {
    Cover cover;
    try {
        const std::string site = host.empty() ? std::string() : tissue::device_site_key(host);
        // A given list is used even when it is empty; the sources are read only when no list was
        // given.
        const std::vector<tissue::SiteHide> rows = hides ? *hides : sources.site_hides();
        for (const tissue::SiteHide& row : rows) {
            if (!site.empty() && !tissue::hosts_match(site, row.host)) continue;
            cover.hidden = true;
            // Flags add up across rows for the PC: one row hiding the camera and another the
            // microphone give both. With a site the loop stops after its first match.
            cover.camera = cover.camera || row.camera;
            cover.mic = cover.mic || row.mic;
            cover.location = cover.location || row.location;
            if (!site.empty()) break;
        }
    } catch (...) {
        return {};  // a list that cannot be read covers nothing
    }
    return cover;
}

// With a host the question is whether that site wants the camera; without one it is asked for the
// whole PC. The cover is worked out separately, so a failing decision still leaves the sensor
// flags right.
DeviceLimb device_limb(const std::string& host, const std::optional<tissue::DeviceStatus>& status,
                       const std::optional<std::vector<tissue::SiteHide>>& hides,
                       BodySources& sources) {
    const Cover cover = sensor_cover(host, hides, sources);
    tissue::CameraNeedCall call;
    try {
        if (!host.empty()) {
            // Stays unset without a status, which keeps "not given" apart from an empty list of
            // sensors in use.
            std::optional<std::vector<tissue::SensorUseRow>> in_use;
            if (status) in_use = status->in_use;
            call = sources.site_wants_camera(host, in_use, true);
        } else {
            call = sources.pc_camera_need(status, hides);
        }
    } catch (...) {
        call = {};  // a failing decision is the empty call
    }
    DeviceLimb limb;
    // An empty decision, including that of a failed call, reads as "walk". The four flags below
    // are derived from this one word, so at most one is true, and a word outside the four leaves
    // them all false.
    limb.decision = or_else(call.decision, "walk");
    limb.starve = limb.decision == "starve";
    limb.check = limb.decision == "check";
    limb.walk = limb.decision == "walk";
    limb.could_not_see = limb.decision == "could_not_see";
    limb.need = call.needed;
    limb.backed = call.backed;
    limb.fact = call.fact;
    limb.known_call = call.known_call;
    limb.stacked = call.stacked;
    // A host named by the call wins over the one asked about.
    limb.host = or_else(call.host, host);
    limb.kicker = or_else(call.kicker, "WALK ON");
    limb.line = or_else(call.line, "Nothing needs you.");
    limb.fact_line = call.fact_line;
    // A "starve" decision counts as hidden even without a hide row. The three sensor flags still
    // come from rows alone, so such a limb can be hidden with camera false.
    limb.hidden = cover.hidden || limb.starve;
    limb.camera = cover.camera;
    limb.mic = cover.mic;
    limb.location = cover.location;
    return limb;
}

// Uses the given snapshot or takes a "soft" one, then asks for a look at it. If the look throws,
// band, score, check and reason are read from the snapshot instead.
MomentLimb moment_limb(const std::optional<moment::MomentSnapshot>& given, BodySources& sources) {
    moment::MomentSnapshot snapshot;
    if (given) {
        snapshot = *given;
    } else {
        try {
            snapshot = sources.moment_snapshot("soft");
        } catch (...) {
            // A failing score reads as the quiet snapshot.
        }
    }
    MomentLimb limb;
    try {
        const moment::MomentLook look = sources.moment_look(snapshot);
        limb.band = or_else(look.band, "quiet");
        limb.score = look.score;
        limb.check = look.check;
        limb.reason = look.reason;
        limb.domain = look.domain;
        limb.unwanted_land = look.unwanted_land;
        limb.kicker = or_else(look.kicker, "YOU'RE GOOD");
        limb.line = or_else(look.line, "You're good.");
        limb.fact_line = look.fact_line;
        return limb;
    } catch (...) {
        // Without the look the limb is read from the snapshot itself, below.
    }
    // Starts over so that nothing assigned before the exception survives into the fallback.
    limb = MomentLimb{};
    limb.band = or_else(snapshot.band, "quiet");
    limb.score = snapshot.score;
    // An unset should_pause counts as false; a "quiet" band with should_pause true still gives a
    // check.
    limb.check =
        limb.band == "hold" || limb.band == "full" || snapshot.should_pause.value_or(false);
    limb.reason = snapshot.reason.value_or("");
    limb.fact_line.clear();
    return limb;
}

// The first match wins, so the order is the priority: the moment's own line, then the device
// decisions, a known call, and last a sentence joined from smaller facts. All four limbs must be
// set, as they are dereferenced without a test; seal sees to that.
std::string spoken_line(const BodyRecord& record) {
    const MomentLimb& moment = *record.moment;
    const DeviceLimb& device = *record.device;
    if ((moment.check || moment.unwanted_land.value_or(false)) && !moment.line.empty())
        return moment.line;
    const std::string device_line = trim(device.line);
    // The device's own line is preferred wherever this is used; the text passed in speaks only
    // when that line is blank.
    auto device_or = [&](std::string fallback) {
        return device_line.empty() ? fallback : device_line;
    };
    // moment.check is tested again because the first test also needs a moment line; with that line
    // empty, the check is answered here.
    if (device.decision == "check" || moment.check) return device_or("Hang on. Kiv's with you.");
    if (device.decision == "starve") return device_or("I hid camera from this site.");
    if (device.decision == "could_not_see")
        return device_or("Couldn't see this. That's not a pass.");
    if (device.known_call) return device_or("You're on a call. You're good.");

    // A live program and a fired tracker, for example, give "Kiv's on it. someone else is on this
    // PC, a tracker tried."
    std::vector<std::string_view> pieces;
    if (record.program->live) pieces.push_back("someone else is on this PC");
    if (record.tracker->fire) pieces.push_back("a tracker tried");
    if (device.hidden && device.decision == "walk") pieces.push_back("camera's hid");
    if (pieces.empty()) return device_or("Nothing needs you.");
    std::string said = "Kiv's on it. ";
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0) said += ", ";
        said += pieces[i];
    }
    return said + ".";
}

Json limb_json(const ProgramLimb& p) {
    return {{"live", p.live}, {"name", p.name}, {"tools", p.tools}};
}

Json limb_json(const TrackerLimb& t) {
    return {{"fire", t.fire}, {"starve_hosts", t.starve_hosts}, {"hide", t.hide}};
}

Json limb_json(const DeviceLimb& d) {
    return {{"need", d.need},
            {"decision", d.decision},
            {"starve", d.starve},
            {"check", d.check},
            {"walk", d.walk},
            {"could_not_see", d.could_not_see},
            {"backed", d.backed},
            {"fact", d.fact},
            {"known_call", d.known_call},
            {"stacked", d.stacked},
            {"host", d.host},
            {"kicker", d.kicker},
            {"line", d.line},
            {"fact_line", d.fact_line},
            {"hidden", d.hidden},
            {"camera", d.camera},
            {"mic", d.mic},
            {"location", d.location}};
}

Json limb_json(const MomentLimb& m) {
    Json out = {{"band", m.band},          {"score", m.score},   {"check", m.check},
                {"reason", m.reason},      {"kicker", m.kicker}, {"line", m.line},
                {"fact_line", m.fact_line}};
    // Unset optionals are left out of the object, not written as null.
    if (m.domain) out["domain"] = *m.domain;
    if (m.unwanted_land) out["unwanted_land"] = *m.unwanted_land;
    return out;
}

// Matches parts of words in any ASCII case, so "Payment due" is risky through "pay".
bool reason_is_risky(const std::string& reason) {
    const std::string lower = to_lower_ascii(reason);
    for (std::string_view word : RISKY_REASON_WORDS) {
        if (lower.find(word) != std::string::npos) return true;
    }
    return false;
}

}  // namespace

// A missing limb is written as null. After seal only trap can still be null.
Json BodyRecord::to_json() const {
    Json out = Json::object();
    out["host"] = host;
    out["program"] = program ? limb_json(*program) : Json(nullptr);
    out["tracker"] = tracker ? limb_json(*tracker) : Json(nullptr);
    out["device"] = device ? limb_json(*device) : Json(nullptr);
    out["moment"] = moment ? limb_json(*moment) : Json(nullptr);
    out["trap"] = trap ? trap->to_json() : Json(nullptr);
    out["line"] = line;
    out["limbs"] = limbs;
    return out;
}

namespace body {

BodyRecord blank(std::string_view host) {
    BodyRecord record;
    record.host = normalize_host(host);
    return seal(std::move(record));
}

// Fills only the limbs that are missing, but always rewrites limbs and line, so a line set by the
// caller is lost. Sealing again after a limb changes brings the line up to date.
BodyRecord seal(BodyRecord record) {
    if (!record.program) record.program = ProgramLimb{};
    if (!record.tracker) record.tracker = TrackerLimb{};
    if (!record.device) record.device = DeviceLimb{};
    if (!record.moment) record.moment = MomentLimb{};
    record.limbs.assign(LIMBS.begin(), LIMBS.end());
    record.line = spoken_line(record);
    return record;
}

// Works on a sealed copy: the line stored in the record is ignored and the record is left as it
// was.
std::string line(const BodyRecord& record) { return seal(record).line; }

BodyRecord look(const sense::TrapBlock& block, BodySources& sources) {
    const std::string host = normalize_host(block.host);
    BodyRecord record = blank(host);
    record.program = program_limb(sources);
    std::optional<sense::TrapResult> trap;
    // Without a host the trap is not asked, and the tracker limb then rests on the recent cuts
    // alone.
    if (!host.empty()) {
        try {
            trap = sources.trap_notice(block);
        } catch (...) {
            trap.reset();  // a failing trap decided nothing
        }
    }
    record.trap = trap;
    record.tracker = tracker_limb(trap, sources);
    record.device = device_limb(host, std::nullopt, std::nullopt, sources);
    // Built once from a fresh snapshot: a live remote tool or a trap that asks for a check would
    // only ask the same soft snapshot again.
    record.moment = moment_limb(std::nullopt, sources);
    return seal(std::move(record));
}

// The empty host passed to device_limb selects the PC-wide decision and the union of all hide
// rows. No trap is asked here, so the record's trap stays unset.
BodyRecord snapshot(const std::optional<tissue::DeviceStatus>& device_status,
                    const std::optional<std::vector<tissue::SiteHide>>& hides,
                    BodySources& sources) {
    BodyRecord record = blank();
    record.program = program_limb(sources);
    record.tracker = tracker_limb(std::nullopt, sources);
    record.device = device_limb("", device_status, hides, sources);
    record.moment = moment_limb(std::nullopt, sources);
    return seal(std::move(record));
}

// The moment limb is always rebuilt. The device and program limbs are refreshed only when a host
// is known, and the tracker limb and trap stay as given.
BodyRecord with_moment(const std::optional<BodyRecord>& given,
                       const std::optional<moment::MomentSnapshot>& moment_snapshot,
                       BodySources& sources) {
    BodyRecord record = given ? *given : blank();
    record.moment = moment_limb(moment_snapshot, sources);
    std::string host = record.host;
    // The record's own host has priority; the snapshot's domain only fills an empty one.
    if (host.empty() && moment_snapshot && moment_snapshot->domain) {
        host = normalize_host(*moment_snapshot->domain);
    }
    if (!host.empty()) {
        record.host = host;
        record.device = device_limb(host, std::nullopt, std::nullopt, sources);
        record.program = program_limb(sources);
    }
    return seal(std::move(record));
}

// Unlike the builders above, this one changes things through the sources: it starves the tracker
// hosts first, then may hide the site's sensors, and returns the record as it stands afterwards.
BodyRecord keep(const BodyRecord& given, BodySources& sources) {
    BodyRecord record = seal(given);
    if (!record.tracker->starve_hosts.empty()) {
        try {
            const std::vector<std::string> taken =
                sources.starve_hosts(record.tracker->starve_hosts);
            // The list shrinks to what was taken, but fire never goes back to false: a fired limb
            // with nothing taken ends up firing with no hosts.
            record.tracker->fire = record.tracker->fire || !taken.empty();
            record.tracker->starve_hosts = taken;
        } catch (...) {
            // A failing starve leaves the hosts as the record gave them.
        }
    }
    if (!record.host.empty()) {
        // Copied after the starve step, so a throw below restores the device limb without losing
        // the tracker's result.
        const BodyRecord before = record;
        try {
            const std::string& host = record.host;
            const DeviceLimb& device = *record.device;
            const MomentLimb& moment = *record.moment;
            bool hid = false;
            // Both branches ask is_known_call_host before hiding, so a call site keeps its sensors
            // whatever the device or moment says.
            if ((device.decision == "starve" || device.decision == "check") &&
                !sources.is_known_call_host(host)) {
                const Json done = sources.soft_hide_for_need(host);
                if (done.is_object() && is_truthy(find_member(done, "ok"))) {
                    sources.note_feed_hide(host);
                    hid = true;
                }
            } else if (moment.check || moment.band == "hold" || moment.band == "full") {
                // A moment that asks for a check is not enough by itself: a remote tool must be
                // live or the reason must hold a risky word.
                if ((record.program->live || reason_is_risky(moment.reason)) &&
                    !sources.is_known_call_host(host)) {
                    const Json done = sources.soft_hide_for_check(host);
                    hid = done.is_object() && is_truthy(find_member(done, "ok"));
                }
            }
            if (hid) {
                record.device = device_limb(host, std::nullopt, std::nullopt, sources);
                // The rebuilt limb takes hidden from the hide rows, and a failed read of them
                // gives false. The hide has just succeeded, so the flag is set here regardless.
                record.device->hidden = true;
            }
        } catch (...) {
            record = before;
        }
    }
    return seal(std::move(record));
}

// Without a snapshot the object starts empty, yet the body still gets a moment limb, from a fresh
// soft snapshot.
Json attach(const std::optional<moment::MomentSnapshot>& moment_snapshot, const BodyRecord& record,
            BodySources& sources) {
    Json out = moment_snapshot ? moment_snapshot->to_json() : Json::object();
    const BodyRecord sealed = with_moment(record, moment_snapshot, sources);
    out["body"] = sealed.to_json();
    const bool snapshot_has_trap = moment_snapshot && moment_snapshot->trap;
    // The record's trap is added only when the snapshot carries none, so it never replaces the
    // snapshot's own.
    if (!snapshot_has_trap && sealed.trap) out["trap"] = sealed.trap->to_json();
    return out;
}

}  // namespace body
}  // namespace kiv::core
