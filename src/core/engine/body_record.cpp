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

std::string text(const Json& object, std::string_view key) {
    const Json* value = find_member(object, key);
    return value != nullptr && value->is_string() ? value->get<std::string>() : std::string();
}

std::string text_or(const Json& object, std::string_view key, std::string fallback) {
    std::string value = text(object, key);
    return value.empty() ? fallback : value;
}

std::vector<std::string> texts(const Json* list, std::size_t limit = SIZE_MAX) {
    std::vector<std::string> out;
    if (list == nullptr || !list->is_array()) return out;
    for (const Json& item : *list) {
        if (out.size() == limit) break;
        if (item.is_string() && !item.get_ref<const std::string&>().empty())
            out.push_back(item.get<std::string>());
    }
    return out;
}

Json as_object(Json value) { return value.is_object() ? value : Json::object(); }

ProgramLimb program_limb(BodySources& sources) {
    try {
        const Json snapshot = as_object(sources.access_snapshot());
        ProgramLimb limb;
        limb.tools = texts(find_member(snapshot, "remote_tools"), MAX_TOOLS);
        limb.live = is_truthy(find_member(snapshot, "remote_live"));
        if (!limb.tools.empty()) limb.name = limb.tools.front();
        return limb;
    } catch (...) {
        return {};
    }
}

TrackerLimb tracker_limb(const std::optional<Json>& trap, BodySources& sources) {
    TrackerLimb limb;
    if (trap && trap->is_object()) {
        limb.starve_hosts = texts(find_member(*trap, "starve_hosts"));
        const Json* trap_look = find_member(*trap, "look");
        limb.hide = trap_look != nullptr && trap_look->is_object() ? text(*trap_look, "hide")
                                                                   : std::string();
        if (limb.hide.empty()) limb.hide = text(*trap, "cloaked_as");
        limb.fire = !limb.starve_hosts.empty() || text(*trap, "decision") == "starve";
    }
    if (!limb.fire) {
        try {
            if (auto cut = sources.newest_cut_host(RECENT_CUT_SECONDS)) {
                limb.fire = true;
                if (limb.hide.empty()) limb.hide = *cut;
            }
        } catch (...) {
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
Cover sensor_cover(const std::string& host, const std::optional<Json>& hides,
                   BodySources& sources) {
    Cover cover;
    try {
        const std::string site = host.empty() ? std::string() : tissue::normalize_host(host);
        const Json rows = hides ? *hides : sources.site_hides();
        if (!rows.is_array()) return cover;
        for (const Json& row : rows) {
            if (!row.is_object()) continue;
            if (!site.empty() && !tissue::hosts_match(site, text(row, "host"))) continue;
            cover.hidden = true;
            cover.camera = cover.camera || is_truthy(find_member(row, "camera"));
            cover.mic = cover.mic || is_truthy(find_member(row, "mic"));
            cover.location = cover.location || is_truthy(find_member(row, "location"));
            if (!site.empty()) break;
        }
    } catch (...) {
    }
    return cover;
}

DeviceLimb device_limb(const std::string& host, const std::optional<Json>& status,
                       const std::optional<Json>& hides, BodySources& sources) {
    const Cover cover = sensor_cover(host, hides, sources);
    Json answer = Json::object();
    try {
        if (!host.empty()) {
            const Json* in_use =
                status && status->is_object() ? find_member(*status, "in_use") : nullptr;
            answer = as_object(
                sources.site_wants_camera(host, in_use != nullptr ? *in_use : Json(nullptr), true));
        } else {
            answer = as_object(
                sources.pc_camera_need(status.value_or(nullptr), hides.value_or(nullptr)));
        }
    } catch (...) {
        answer = Json::object();
    }
    DeviceLimb limb;
    limb.decision = text_or(answer, "decision", "walk");
    limb.starve = limb.decision == "starve";
    limb.check = limb.decision == "check";
    limb.walk = limb.decision == "walk";
    limb.could_not_see = limb.decision == "could_not_see";
    limb.need = is_truthy(find_member(answer, "needed"));
    const Json* backed = find_member(answer, "backed");
    limb.backed = backed == nullptr || is_truthy(backed);
    limb.fact = text(answer, "fact");
    limb.known_call = is_truthy(find_member(answer, "known_call"));
    limb.stacked = is_truthy(find_member(answer, "stacked"));
    limb.host = text_or(answer, "host", host);
    limb.kicker = text_or(answer, "kicker", "WALK ON");
    limb.line = text_or(answer, "line", "Nothing needs you.");
    limb.fact_line = text(answer, "fact_line");
    limb.hidden = cover.hidden || limb.starve;
    limb.camera = cover.camera;
    limb.mic = cover.mic;
    limb.location = cover.location;
    return limb;
}

int score_of(const Json& object) {
    const Json* score = find_member(object, "score");
    if (score == nullptr || !score->is_number()) return 0;
    return static_cast<int>(score->get<double>());
}

MomentLimb moment_limb(const std::optional<Json>& given, BodySources& sources) {
    Json snapshot = Json::object();
    if (given) {
        snapshot = as_object(*given);
    } else {
        try {
            snapshot = as_object(sources.moment_snapshot("soft"));
        } catch (...) {
        }
    }
    MomentLimb limb;
    try {
        const Json look = as_object(sources.moment_look(snapshot));
        limb.band = text_or(look, "band", "quiet");
        limb.score = score_of(look);
        limb.check = is_truthy(find_member(look, "check"));
        limb.reason = text(look, "reason");
        if (const Json* domain = find_member(look, "domain");
            domain != nullptr && domain->is_string()) {
            limb.domain = domain->get<std::string>();
        }
        if (const Json* unwanted = find_member(look, "unwanted_land");
            unwanted != nullptr && !unwanted->is_null()) {
            limb.unwanted_land = is_truthy(unwanted);
        }
        limb.kicker = text_or(look, "kicker", "YOU'RE GOOD");
        limb.line = text_or(look, "line", "You're good.");
        limb.fact_line = text(look, "fact_line");
        return limb;
    } catch (...) {
    }
    limb = MomentLimb{};
    limb.band = text_or(snapshot, "band", "quiet");
    limb.score = score_of(snapshot);
    limb.check = limb.band == "hold" || limb.band == "full" ||
                 is_truthy(find_member(snapshot, "should_pause"));
    limb.reason = text(snapshot, "reason");
    limb.fact_line.clear();
    return limb;
}

std::string spoken_line(const BodyRecord& record) {
    const MomentLimb& moment = *record.moment;
    const DeviceLimb& device = *record.device;
    if ((moment.check || moment.unwanted_land.value_or(false)) && !moment.line.empty())
        return moment.line;
    const std::string device_line = trim(device.line);
    auto device_or = [&](std::string fallback) {
        return device_line.empty() ? fallback : device_line;
    };
    if (device.decision == "check" || moment.check) return device_or("Hang on. Kiv's with you.");
    if (device.decision == "starve") return device_or("I hid camera from this site.");
    if (device.decision == "could_not_see")
        return device_or("Couldn't see this. That's not a pass.");
    if (device.known_call) return device_or("You're on a call. You're good.");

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
    if (m.domain) out["domain"] = *m.domain;
    if (m.unwanted_land) out["unwanted_land"] = *m.unwanted_land;
    return out;
}

bool reason_is_risky(const std::string& reason) {
    const std::string lower = to_lower_ascii(reason);
    for (std::string_view word : RISKY_REASON_WORDS) {
        if (lower.find(word) != std::string::npos) return true;
    }
    return false;
}

}  // namespace

Json BodyRecord::to_json() const {
    Json out = Json::object();
    out["host"] = host;
    out["program"] = program ? limb_json(*program) : Json(nullptr);
    out["tracker"] = tracker ? limb_json(*tracker) : Json(nullptr);
    out["device"] = device ? limb_json(*device) : Json(nullptr);
    out["moment"] = moment ? limb_json(*moment) : Json(nullptr);
    out["trap"] = trap ? *trap : Json(nullptr);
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

BodyRecord seal(BodyRecord record) {
    if (!record.program) record.program = ProgramLimb{};
    if (!record.tracker) record.tracker = TrackerLimb{};
    if (!record.device) record.device = DeviceLimb{};
    if (!record.moment) record.moment = MomentLimb{};
    record.limbs.assign(LIMBS.begin(), LIMBS.end());
    record.line = spoken_line(record);
    return record;
}

std::string line(const BodyRecord& record) { return seal(record).line; }

BodyRecord look(const Json& block, BodySources& sources) {
    const std::string host =
        block.is_object() ? normalize_host(text(block, "host")) : std::string();
    BodyRecord record = blank(host);
    record.program = program_limb(sources);
    std::optional<Json> trap;
    if (!host.empty()) {
        try {
            trap = sources.trap_notice(block);
        } catch (...) {
            trap.reset();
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

BodyRecord snapshot(const std::optional<Json>& device_status, const std::optional<Json>& hides,
                    BodySources& sources) {
    BodyRecord record = blank();
    record.program = program_limb(sources);
    record.tracker = tracker_limb(std::nullopt, sources);
    record.device = device_limb("", device_status, hides, sources);
    record.moment = moment_limb(std::nullopt, sources);
    return seal(std::move(record));
}

BodyRecord with_moment(const std::optional<BodyRecord>& given,
                       const std::optional<Json>& moment_snapshot, BodySources& sources) {
    BodyRecord record = given ? *given : blank();
    record.moment = moment_limb(moment_snapshot, sources);
    std::string host = record.host;
    if (host.empty() && moment_snapshot && moment_snapshot->is_object()) {
        host = normalize_host(text(*moment_snapshot, "domain"));
    }
    if (!host.empty()) {
        record.host = host;
        record.device = device_limb(host, std::nullopt, std::nullopt, sources);
        record.program = program_limb(sources);
    }
    return seal(std::move(record));
}

BodyRecord keep(const BodyRecord& given, BodySources& sources) {
    BodyRecord record = seal(given);
    if (!record.tracker->starve_hosts.empty()) {
        try {
            const std::vector<std::string> taken =
                sources.starve_hosts(record.tracker->starve_hosts);
            record.tracker->fire = record.tracker->fire || !taken.empty();
            record.tracker->starve_hosts = taken;
        } catch (...) {
        }
    }
    if (!record.host.empty()) {
        const BodyRecord before = record;
        try {
            const std::string& host = record.host;
            const DeviceLimb& device = *record.device;
            const MomentLimb& moment = *record.moment;
            bool hid = false;
            if ((device.decision == "starve" || device.decision == "check") &&
                !sources.is_known_call_host(host)) {
                const Json done = sources.soft_hide_for_need(host);
                if (done.is_object() && is_truthy(find_member(done, "ok"))) {
                    sources.note_feed_hide(host);
                    hid = true;
                }
            } else if (moment.check || moment.band == "hold" || moment.band == "full") {
                if ((record.program->live || reason_is_risky(moment.reason)) &&
                    !sources.is_known_call_host(host)) {
                    const Json done = sources.soft_hide_for_check(host);
                    hid = done.is_object() && is_truthy(find_member(done, "ok"));
                }
            }
            if (hid) {
                record.device = device_limb(host, std::nullopt, std::nullopt, sources);
                record.device->hidden = true;
            }
        } catch (...) {
            record = before;
        }
    }
    return seal(std::move(record));
}

Json attach(const std::optional<Json>& moment_snapshot, const BodyRecord& record,
            BodySources& sources) {
    Json out = moment_snapshot && moment_snapshot->is_object() ? *moment_snapshot : Json::object();
    const BodyRecord sealed = with_moment(record, moment_snapshot, sources);
    out["body"] = sealed.to_json();
    const Json* trap = find_member(out, "trap");
    if ((trap == nullptr || trap->is_null()) && sealed.trap) out["trap"] = *sealed.trap;
    return out;
}

}  // namespace body
}  // namespace kiv::core
