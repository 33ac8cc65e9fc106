/*
 * Builds the record limb by limb from the answers of a BodySources, then seals it: gaps are filled
 * and the spoken line is worked out from the finished limbs. look() and snapshot() start from the
 * blank record, with_moment() refreshes one they are given, keep() acts on one and attach() turns
 * it into JSON. The source calls are guarded one by one, so a failure costs one answer and not the
 * record. A function that changes a limb seals last, because the line is derived from the limbs
 * and would otherwise be stale.
 */
#include "core/moment/score/body_record.h"

#include <cstdint>

#include "common/hook.h"
#include "common/host_name.h"
#include "common/text.h"
#include "core/moment/score/band.h"
#include "core/tissue/device_hide.h"

namespace kiv::moment {
namespace {

constexpr const char* LOGGER = "body_record";
constexpr std::size_t MAX_TOOLS = 6;
constexpr double RECENT_CUT_SECONDS = 90.0;

// Words of a moment reason that call for hiding the sensors on a Check.
constexpr std::array<std::string_view, 7> RISKY_REASON_WORDS = {
    "remote", "gift", "wire", "crypto", "pay", "money", "clipboard"};

// Only empty text takes the fallback; a value of spaces is kept as it is.
std::string or_else(const std::string& value, std::string fallback) {
    return value.empty() ? fallback : value;
}

// The limit counts the items kept, not those read, so blanks take no place: with limit 2, the list
// "", "a", "b", "c" gives "a", "b". Order and duplicates stay as they were.
std::vector<std::string> non_empty(const std::vector<std::string>& list,
                                   std::size_t limit = SIZE_MAX) {
    std::vector<std::string> out;
    for (const std::string& item : list) {
        if (out.size() == limit) break;
        if (!item.empty()) out.push_back(item);
    }
    return out;
}

// The name is the first tool that is not blank, because it is taken after the filter. live is
// copied separately and can be true while tools is empty.
ProgramLimb program_limb(BodySources& sources) {
    // A failing signal leaves the limb calm.
    return hook::attempt({LOGGER, "The PC-clear signals"}, [&] {
        const sense::AccessSnapshot snapshot = sources.access_snapshot();
        ProgramLimb limb;
        limb.tools = non_empty(snapshot.remote_tools, MAX_TOOLS);
        limb.live = snapshot.remote_live;
        if (!limb.tools.empty()) limb.name = limb.tools.front();
        return limb;
    });
}

// The trap has the first word, and the feed is asked only when the trap did not fire. A trap fires
// by naming hosts to starve or by its decision alone. When only the feed reports a cut within the
// last 90 seconds, fire is true and starve_hosts stays empty, so keep() has nothing to starve.
TrackerLimb tracker_limb(const std::optional<sense::TrapResult>& trap, BodySources& sources) {
    TrackerLimb limb;
    if (trap) {
        limb.starve_hosts = non_empty(trap->starve_hosts);
        limb.hide = or_else(trap->look.hide, trap->cloaked_as);
        limb.fire = !limb.starve_hosts.empty() || trap->decision == tissue::Decision::starve;
    }
    if (!limb.fire) {
        // A failing feed says nothing was cut.
        const auto newest = [&] { return sources.newest_cut_host(RECENT_CUT_SECONDS); };
        if (auto cut = hook::attempt({LOGGER, "The live feed"}, newest)) {
            limb.fire = true;
            // A name the trap already gave is kept; the cut host only fills an empty one.
            if (limb.hide.empty()) limb.hide = *cut;
        }
    }
    return limb;
}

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
    // A list that cannot be read covers nothing.
    return hook::attempt({LOGGER, "The site hides", host}, [&] {
        Cover cover;
        // An empty site stands for the whole PC in the loop below: no row is filtered out and the
        // loop runs to the end.
        const std::string site = host.empty() ? std::string() : tissue::device_site_key(host);
        // Only nullopt reads the stored list. An empty list passed by the caller is an answer and
        // covers nothing.
        const std::vector<tissue::SiteHide> rows = hides ? *hides : sources.site_hides();
        for (const tissue::SiteHide& row : rows) {
            if (!site.empty() && !tissue::hosts_match(site, row.host)) continue;
            // A matching row means hidden even when it names no sensor. For the whole PC the flags
            // add up: one row with camera and another with mic give both.
            cover.hidden = true;
            cover.camera = cover.camera || row.camera;
            cover.mic = cover.mic || row.mic;
            cover.location = cover.location || row.location;
            if (!site.empty()) break;
        }
        return cover;
    });
}

// Joins two answers that can fail separately: what the stored hides cover, and what the sensor
// decision says. A call with empty texts reads "WALK ON" and "Nothing needs you.", unlike a limb
// that was never built, which keeps the member defaults.
DeviceLimb device_limb(const std::string& host, const std::optional<tissue::DeviceStatus>& status,
                       const std::optional<std::vector<tissue::SiteHide>>& hides,
                       BodySources& sources) {
    const Cover cover = sensor_cover(host, hides, sources);
    // A failing decision is the empty call.
    const tissue::CameraNeedCall call = hook::attempt({LOGGER, "The sensor decision", host}, [&] {
        // Without a host the question is about the whole PC, and the status and hides go along.
        // With a host only the sensors in use are passed; without a status they stay nullopt,
        // which is not the same as an empty list.
        if (host.empty()) return sources.pc_camera_need(status, hides);
        std::optional<std::vector<tissue::SensorUseRow>> in_use;
        if (status) in_use = status->in_use;
        return sources.site_wants_camera(host, in_use, true);
    });
    DeviceLimb limb;
    // The decision goes in first because hidden, further down, reads limb.starve, which no other
    // line here sets.
    tissue::set_decision(limb, call.decision);
    limb.need = call.needed;
    limb.backed = call.backed;
    limb.fact = call.fact;
    limb.known_call = call.known_call;
    limb.stacked = call.stacked;
    limb.host = or_else(call.host, host);
    limb.kicker = or_else(call.kicker, "WALK ON");
    limb.line = or_else(call.line, "Nothing needs you.");
    limb.fact_line = call.fact_line;
    // A starve decision counts as hidden even without a stored row. The three sensor flags come
    // from the rows alone, so hidden can be true while all of them are false.
    limb.hidden = cover.hidden || limb.starve;
    limb.camera = cover.camera;
    limb.mic = cover.mic;
    limb.location = cover.location;
    return limb;
}

// Two routes fill the limb. A look supplies the texts, domain and unwanted_land. Without one,
// check is worked out here, kicker and line keep their calm defaults, and domain and unwanted_land
// stay unset, so limb_json() leaves them out.
MomentLimb moment_limb(const std::optional<moment::MomentSnapshot>& given, BodySources& sources) {
    // A failing score reads as the quiet snapshot.
    const moment::MomentSnapshot snapshot =
        given ? *given : hook::attempt({LOGGER, "The Moment Score"}, [&] {
            return sources.moment_snapshot("soft");
        });
    MomentLimb limb;
    // Without the look the limb is read from the snapshot itself, below.
    const auto ask_look = [&]() -> std::optional<moment::MomentLook> {
        // The plain look is wrapped in an optional so that a failure, which gives nullopt, can be
        // told from a look whose members are empty.
        return sources.moment_look(snapshot);
    };
    if (const auto look = hook::attempt({LOGGER, "The moment look"}, ask_look)) {
        limb.band = or_else(look->band, "quiet");
        limb.score = look->score;
        limb.check = look->check;
        limb.reason = look->reason;
        limb.domain = look->domain;
        limb.unwanted_land = look->unwanted_land;
        limb.kicker = or_else(look->kicker, "YOU'RE GOOD");
        limb.line = or_else(look->line, "You're good.");
        limb.fact_line = look->fact_line;
        return limb;
    }
    limb.band = or_else(snapshot.band, "quiet");
    limb.score = snapshot.score;
    // Uses the band after its fallback, so an empty band counts as quiet. Band "whisper" with
    // should_pause true gives true; "hold" gives true whatever should_pause says.
    limb.check = moment::band_holds(limb.band) || snapshot.should_pause.value_or(false);
    limb.reason = snapshot.reason.value_or("");
    limb.fact_line.clear();
    return limb;
}

// The first case that applies decides the line, so the order of the tests is the order of
// importance. The four limbs are read without a check: the record must have them all, which seal()
// sees to before it calls this.
std::string spoken_line(const BodyRecord& record) {
    const MomentLimb& moment = *record.moment;
    const DeviceLimb& device = *record.device;
    if ((moment.check || moment.unwanted_land.value_or(false)) && !moment.line.empty())
        return moment.line;
    const std::string device_line = trim(device.line);
    // The device's own words win over the fallback. The line is trimmed first, so one made of
    // spaces also gives way to it.
    auto device_or = [&](std::string fallback) {
        return device_line.empty() ? fallback : device_line;
    };
    using tissue::Decision;
    // moment.check gets this far only when the moment's line is empty; otherwise the test above
    // has already returned that line.
    if (device.decision == Decision::check || moment.check)
        return device_or("Hang on. Kiv's with you.");
    if (device.decision == Decision::starve) return device_or("I hid camera from this site.");
    if (device.decision == Decision::could_not_see)
        return device_or("Couldn't see this. That's not a pass.");
    if (device.known_call) return device_or("You're on a call. You're good.");

    // Reached when no single limb decides. A live tool and a tracker that fired give "Kiv's on it.
    // someone else is on this PC, a tracker tried."
    std::vector<std::string_view> pieces;
    if (record.program->live) pieces.push_back("someone else is on this PC");
    if (record.tracker->fire) pieces.push_back("a tracker tried");
    if (device.hidden && device.decision == Decision::walk) pieces.push_back("camera's hid");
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
            {"decision", std::string(tissue::to_text(d.decision))},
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

// The two optional members are left out when unset, whereas BodyRecord::to_json() writes a missing
// limb as null. A reader has to cope with both forms.
Json limb_json(const MomentLimb& m) {
    Json out = {{"band", m.band},          {"score", m.score},   {"check", m.check},
                {"reason", m.reason},      {"kicker", m.kicker}, {"line", m.line},
                {"fact_line", m.fact_line}};
    if (m.domain) out["domain"] = *m.domain;
    if (m.unwanted_land) out["unwanted_land"] = *m.unwanted_land;
    return out;
}

// Looks for the words anywhere in the lowered text, not as whole words: "gift_card" matches
// through "gift", and "repayment" through "pay".
bool reason_is_risky(const std::string& reason) {
    const std::string lower = to_lower_ascii(reason);
    for (std::string_view word : RISKY_REASON_WORDS) {
        if (lower.find(word) != std::string::npos) return true;
    }
    return false;
}

}  // namespace

// Writes the record as it stands and does not seal it. On an unsealed record the line and the limb
// names may be empty and missing limbs are null.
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

// Can be run again on a sealed record: limbs already there are kept, while limbs and line are
// worked out anew, so a line set by hand is lost. The trap is not touched. The line comes last
// because spoken_line() needs all four limbs.
BodyRecord seal(BodyRecord record) {
    if (!record.program) record.program = ProgramLimb{};
    if (!record.tracker) record.tracker = TrackerLimb{};
    if (!record.device) record.device = DeviceLimb{};
    if (!record.moment) record.moment = MomentLimb{};
    record.limbs.assign(LIMBS.begin(), LIMBS.end());
    record.line = spoken_line(record);
    return record;
}

// Works on a sealed copy, so the line stored in the given record is ignored and stays unchanged.
std::string line(const BodyRecord& record) { return seal(record).line; }

// The trap runs before the tracker limb, which takes its hosts, hide name and decision from the
// result. A host that normalizes to empty skips the trap; the tracker limb then rests on the feed,
// and the device limb describes the whole PC.
BodyRecord look(const sense::TrapBlock& block, BodySources& sources) {
    const std::string host = normalize_host(block.host);
    BodyRecord record = blank(host);
    record.program = program_limb(sources);
    std::optional<sense::TrapResult> trap;
    if (!host.empty()) {
        // A failing trap decided nothing.
        trap =
            hook::attempt({LOGGER, "The trap", host}, [&] { return sources.trap_notice(block); });
    }
    record.trap = trap;
    record.tracker = tracker_limb(trap, sources);
    record.device = device_limb(host, std::nullopt, std::nullopt, sources);
    // Built once from a fresh snapshot: a live remote tool or a trap that asks for a check would
    // only ask the same soft snapshot again.
    record.moment = moment_limb(std::nullopt, sources);
    return seal(std::move(record));
}

// No trap is run and record.trap stays unset, so the tracker limb rests on the live feed alone.
// The empty host makes device_limb() use the status and hides passed in.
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

BodyRecord with_moment(const std::optional<BodyRecord>& given,
                       const std::optional<moment::MomentSnapshot>& moment_snapshot,
                       BodySources& sources) {
    BodyRecord record = given ? *given : blank();
    record.moment = moment_limb(moment_snapshot, sources);
    std::string host = record.host;
    // The record's own host wins; the snapshot's domain is used only when there is none.
    if (host.empty() && moment_snapshot && moment_snapshot->domain) {
        host = normalize_host(*moment_snapshot->domain);
    }
    // With a host the device and program limbs are asked for again, since what the record holds
    // may describe the whole PC or an earlier moment. The tracker limb and the trap are kept.
    // Without a host only the moment limb changes.
    if (!host.empty()) {
        record.host = host;
        record.device = device_limb(host, std::nullopt, std::nullopt, sources);
        record.program = program_limb(sources);
    }
    return seal(std::move(record));
}

// Two acts that do not depend on each other: starving the tracker hosts, then hiding the sensors
// of the record's host. A failure in one does not stop the other, and the given record is not
// changed.
BodyRecord keep(const BodyRecord& given, BodySources& sources) {
    BodyRecord record = seal(given);
    if (!record.tracker->starve_hosts.empty()) {
        // A failing starve leaves the hosts as the record gave them.
        const auto starve = [&]() -> std::optional<std::vector<std::string>> {
            return sources.starve_hosts(record.tracker->starve_hosts);
        };
        if (const auto taken = hook::attempt({LOGGER, "The fire tails' starve"}, starve)) {
            // fire can only be switched on here. If no host was taken, starve_hosts becomes empty
            // but an earlier fire stays.
            record.tracker->fire = record.tracker->fire || !taken->empty();
            record.tracker->starve_hosts = *taken;
        }
    }
    if (!record.host.empty()) {
        // Copied after the starve step, so going back to it after a failed hide keeps the starve's
        // result.
        const BodyRecord before = record;
        try {
            const std::string& host = record.host;
            const DeviceLimb& device = *record.device;
            const MomentLimb& moment = *record.moment;
            bool hid = false;
            // The device's decision comes before the moment's. A known call host fails the test in
            // both branches, so its sensors are not hidden here.
            if ((device.decision == tissue::Decision::starve ||
                 device.decision == tissue::Decision::check) &&
                !sources.is_known_call_host(host)) {
                const Json done = sources.soft_hide_for_need(host);
                // Only an object with a truthy "ok" counts as a hide; any other answer leaves the
                // device limb alone.
                if (done.is_object() && is_truthy(find_member(done, "ok"))) {
                    sources.note_feed_hide(host);
                    hid = true;
                }
            } else if (moment.check || moment::band_holds(moment.band)) {
                // A loud moment is not enough by itself: a remote tool must be live or the reason
                // risky. Band "hold" with reason "gift_card" qualifies through "gift", even with
                // no live tool.
                if ((record.program->live || reason_is_risky(moment.reason)) &&
                    !sources.is_known_call_host(host)) {
                    const Json done = sources.soft_hide_for_check(host);
                    hid = done.is_object() && is_truthy(find_member(done, "ok"));
                }
            }
            if (hid) {
                // Asked again so that the limb shows the state after the hide. hidden is then set
                // directly, so it holds even if the fresh read fails or finds no row.
                record.device = device_limb(host, std::nullopt, std::nullopt, sources);
                record.device->hidden = true;
            }
        } catch (...) {
            // A failing hide leaves the record as it was.
            hook::log_failure(LOGGER, "Hiding the sensors", record.host, std::current_exception());
            record = before;
        }
    }
    return seal(std::move(record));
}

// The record goes through with_moment(), so the moment limb, and with a host the device and
// program limbs, are asked for again and not served as passed in. Without a snapshot the result
// holds only the body and, if there is one, the trap.
Json attach(const std::optional<moment::MomentSnapshot>& moment_snapshot, const BodyRecord& record,
            BodySources& sources) {
    Json out = moment_snapshot ? moment_snapshot->to_json() : Json::object();
    const BodyRecord sealed = with_moment(record, moment_snapshot, sources);
    out["body"] = sealed.to_json();
    const bool snapshot_has_trap = moment_snapshot && moment_snapshot->trap;
    if (!snapshot_has_trap && sealed.trap) out["trap"] = sealed.trap->to_json();
    return out;
}

}  // namespace body
}  // namespace kiv::moment
