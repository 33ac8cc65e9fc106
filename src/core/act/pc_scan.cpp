/*
 * Looks once at the whole PC or at the window in view and reports what it finds, with a decision
 * and a headline. The scan reads trackers, devices, remote tools and the clipboard through
 * replaceable sources, reduces them to a few yes-or-no facts and asks a resolver for a verdict. A
 * check verdict may open a hold, and a hold already pending can take over the result. Findings,
 * body record and headline are built after that, because they depend on the final hold and
 * verdict. The view scope narrows the same path instead of having its own.
 */
#include "core/act/pc_scan.h"

#include <fmt/format.h>
#include <algorithm>
#include <array>
#include <memory>
#include <set>
#include <utility>

#include "common/text.h"
#include "core/act/pc_scan_findings.h"
#include "core/moment/pause/pending_pauses.h"
#include "core/moment/score/band.h"
#include "core/sense/brands/site_guard.h"
#include "core/sense/pc/remote_tools.h"
#include "core/tissue/camera_need.h"
#include "core/voice/kiv_voice.h"
#include "core/voice/kiv_voice_card.h"
#include "platform/window_system.h"

namespace kiv::act {
namespace {

constexpr std::string_view KIV_KICKER = "KIV";
constexpr std::string_view GOOD_KICKER = "YOU'RE GOOD";
constexpr std::size_t CHECK_REASON_FACTS = 4;

struct SensorKind {
    std::string_view label;  // as the status's in-use rows name it
    std::string_view shown;
};
constexpr std::array<SensorKind, 4> SENSOR_ORDER = {{
    {"camera", "Camera"},
    {"microphone", "Microphone"},
    {"location", "Location"},
    {"screen", "Screen"},
}};

// Case does not matter; any other word, the empty one included, means the whole PC.
bool is_view_scope(std::string_view scope) {
    const std::string word = to_lower_ascii(scope);
    return word == "view" || word == "in_view" || word == "foreground";
}

// The executable stands in for a missing name, and the title is cut to its limit by a UTF-8 helper
// rather than at a raw byte count.
ScanView view_of(const sense::FocusWindow& window) {
    return {window.exe, window.name.empty() ? window.exe : window.name, window.browser,
            utf8_prefix(window.title, SCAN_VIEW_TITLE_MAX)};
}

// Used when the caller brings no tracker snapshot. It fills only the line and the recent cuts; the
// day's hosts and their count keep their defaults.
QuietSnapshot gathered_quiet(const PcScanSources& sources) {
    QuietSnapshot quiet;
    quiet.line = voice::work_quiet_watching() + ".";
    quiet.now = sources.recent_cuts();
    return quiet;
}

// An empty view executable matches every tool, so a scan with no window found misses nobody.
ScanProgram program_block(const sense::AccessSnapshot& access,
                          const std::optional<ScanView>& view) {
    ScanProgram program;
    // Without a view the whole access snapshot is passed on. With one, only the tools that match
    // the window remain, and live is worked out again from them.
    if (!view) {
        program.block = access;
        program.live = access.remote_live;
    } else {
        const std::string exe = to_lower_ascii(view->exe);
        std::vector<std::string> in_view;
        for (const std::string& tool : access.remote_tools) {
            const std::string name = to_lower_ascii(tool);
            // The tool's name may contain the executable, not the other way round: a view of
            // "tool.exe" matches "c:\apps\tool.exe".
            if (name == exe || name.find(exe) != std::string::npos) in_view.push_back(tool);
        }
        program.live = !in_view.empty();
        program.block.remote_live = program.live;
        program.block.remote_tools = in_view;
        // Downloads are emptied because they do not belong to the window in view.
        program.block.downloads = std::vector<std::string>{};
        program.block.line = program.live
                                 ? fmt::format("{} is in view. Someone else can see this PC.",
                                               sense::app_label(in_view[0]))
                                 : "Nobody else is controlling what's in view.";
    }
    // The short list is capped, while the block keeps every tool that was matched.
    for (const std::string& tool : program.block.remote_tools)
        if (program.tools.size() < SCAN_ITEMS_MAX) program.tools.push_back(tool);
    return program;
}

// A row belongs to the view when its id, name or site contains the executable or the window's
// name, ignoring case. If either of those is empty, every row matches.
bool row_in_view(const tissue::SensorUseRow& row, const ScanView& view) {
    const std::string joined = to_lower_ascii(fmt::format("{} {} {}", row.id, row.name, row.site));
    return joined.find(to_lower_ascii(view.exe)) != std::string::npos ||
           joined.find(to_lower_ascii(view.name)) != std::string::npos;
}

std::vector<SensorFact> sensor_facts(const tissue::DeviceStatus& status,
                                     const std::optional<ScanView>& view) {
    std::vector<SensorFact> facts;
    // Yields one fact for each sensor in the table, quiet ones too, so the result has four entries
    // in fixed order, such as "Camera is quiet" and "Microphone is in use".
    for (const SensorKind& kind : SENSOR_ORDER) {
        SensorFact fact;
        for (const tissue::SensorUseRow& row : status.in_use)
            if (row.label == kind.label && (!view || row_in_view(row, *view)))
                fact.rows.push_back(row);
        fact.live = !fact.rows.empty();
        fact.title = fmt::format("{} is {}", kind.shown, fact.live ? "in use" : "quiet");
        facts.push_back(std::move(fact));
    }
    return facts;
}

void add_once(std::vector<std::string>& items, std::set<std::string>& seen, std::string name) {
    // The limit is tested first, so a name that comes after the list is full is not recorded as
    // seen either.
    if (items.size() < SCAN_ITEMS_MAX && seen.insert(name).second) items.push_back(name);
}

// Takes the given name, then one looked up from the domain, then "a tracker". Several unnamed
// hosts therefore collapse into a single item in tracker_items.
std::string party_behind(std::string_view who, std::string_view domain) {
    if (!who.empty()) return std::string(who);
    std::string named = voice::quiet_who(domain);
    return named.empty() ? std::string("a tracker") : named;
}

std::vector<std::string> tracker_items(const QuietSnapshot& quiet, bool counted, bool view_scope) {
    std::vector<std::string> items;
    std::set<std::string> seen;
    // Live cuts go in first and so have first claim on the limited places; the day's hosts follow,
    // for a whole-PC scan only.
    if (counted)
        for (const trackers::LiveCutItem& cut : quiet.now)
            add_once(items, seen, party_behind(cut.who, cut.domain));
    if (!view_scope)
        for (const QuietHost& host : quiet.hosts)
            if (host.today) add_once(items, seen, party_behind(host.who, host.domain));
    return items;
}

// Joins the leading facts with commas, so "lookalike" and "remote" give "lookalike,remote". With
// no facts the source name is the reason.
std::string joined_reason(const std::vector<std::string>& danger, std::string_view source) {
    if (danger.empty()) return std::string(source);
    const auto end = danger.begin() + std::min(danger.size(), CHECK_REASON_FACTS);
    return fmt::format("{}", fmt::join(danger.begin(), end, ","));
}

moment::BodyRecord body_of_scan(const ScanReport& report,
                                const std::optional<std::vector<tissue::SiteHide>>& hides,
                                const std::vector<std::string>& cut_hosts, bool junk,
                                moment::BodySources& sources) {
    // The snapshot comes first and the program and tracker limbs are then set from this scan, so
    // keep receives the completed record.
    moment::BodyRecord body = moment::body::snapshot(report.devices, hides, sources);
    body.program = moment::ProgramLimb{
        .live = report.program.live,
        .name = report.program.tools.empty() ? std::string() : report.program.tools.front(),
        .tools = report.program.tools};
    body.tracker = moment::TrackerLimb{.fire = junk, .starve_hosts = cut_hosts};
    return moment::body::keep(body, sources);
}

}  // namespace

PcScanSources default_pc_scan_sources() {
    PcScanSources sources;
    sources.in_view = [] {
        // Static, so the desktop is opened at the first view scan and the same Focus serves later
        // ones.
        static sense::Focus focus(
            std::shared_ptr<platform::WindowSystem>(platform::open_desktop_windows()));
        return focus.in_view();
    };
    sources.recent_cuts = [] { return trackers::recent_cuts(SCAN_RECENT_CUTS); };
    sources.device_status = tissue::get_status;
    sources.access_scan = [] { return sense::PcClear().scan_now(); };
    sources.clipboard_look = moment::look_at_clipboard;
    sources.moment_snapshot = [] { return moment::snapshot("soft"); };
    sources.known_call = [](const tissue::DeviceStatus& status,
                            const std::optional<std::vector<tissue::SiteHide>>& hides) {
        return tissue::pc_camera_need(status, hides).known_call;
    };
    sources.pending_pauses = moment::list_pending;
    sources.host_hit = [](std::string_view host) -> std::optional<std::string> {
        // No value means no hit, whereas an empty kind is still a hit; scan depends on that
        // difference.
        const std::optional<sense::DeceptionHit> hit = sense::check_host(host);
        if (!hit) return std::nullopt;
        return hit->kind;
    };
    sources.resolve = tissue::resolve;
    sources.apply = [](const tissue::DecideVerdict& verdict, const moment::DecideApply& act) {
        return moment::apply(verdict, act);
    };
    return sources;
}

ScanReport scan(const ScanInputs& inputs, const PcScanSources& sources) {
    moment::BodySources& body_sources =
        sources.body ? *sources.body : moment::default_body_sources();
    ScanReport report;
    const bool view_scope = is_view_scope(inputs.scope);
    report.scope = view_scope ? "view" : "pc";
    // Set before anything else reads it: the later uses of report.view rely on it being present
    // whenever view_scope is true.
    if (view_scope) report.view = view_of(sources.in_view());

    // Inputs.
    QuietSnapshot quiet = inputs.quiet ? *inputs.quiet : gathered_quiet(sources);
    // A window that is no browser gets no tracker activity, so cuts made elsewhere on the PC are
    // not counted against it.
    if (view_scope && !report.view->browser) {
        quiet.now.clear();
        quiet.hosts.clear();
        quiet.today_hosts = 0;
    }
    report.devices = inputs.devices ? *inputs.devices : sources.device_status();
    report.program = program_block(sources.access_scan(), report.view);
    report.clipboard = sources.clipboard_look();
    // The clipboard look may already have brought a hold. It is kept apart because it forces the
    // decision below and rules out opening a second one.
    const std::optional<moment::MoneyPause> copied_hold = report.clipboard.hold;
    const moment::MomentSnapshot moment =
        view_scope ? moment::MomentSnapshot{} : sources.moment_snapshot();

    // Facts.
    const std::vector<SensorFact> sensors = sensor_facts(report.devices, report.view);
    const bool known_call = sources.known_call(report.devices, inputs.hides);
    const bool counted_blocks = !view_scope || report.view->browser;
    const std::vector<std::string> items = tracker_items(quiet, counted_blocks, view_scope);
    // The day's own count is preferred for a whole PC, since the items are capped and merged by
    // name: 37 hosts today stay 37 even if the list is shorter. A view scan, or a day count of 0,
    // uses the list length.
    const long long tracker_count = view_scope || quiet.today_hosts == 0
                                        ? static_cast<long long>(items.size())
                                        : quiet.today_hosts;
    std::vector<std::string> danger;
    bool landing_hit = false;
    if (!report.clipboard.host.empty()) {
        if (const auto kind = sources.host_hit(report.clipboard.host)) {
            // A hit without a kind still needs a word in the reason, so it is called "lookalike".
            danger.push_back(kind->empty() ? "lookalike" : *kind);
            landing_hit = true;
        }
    }
    const bool moment_check =
        moment.should_pause.value_or(false) || moment::band_holds(moment.band);
    const bool any_live_sensor =
        std::any_of(sensors.begin(), sensors.end(), [](const SensorFact& s) { return s.live; });
    // A live sensor during a known call is expected and does not count towards the stack.
    const bool sensor_needed = any_live_sensor && !known_call;
    const bool remote = report.program.live;
    const bool has_shape = !report.clipboard.shape.empty();
    const bool copied = has_shape || report.clipboard.has_url;
    // Two of the four signs make a stack. A remote tool plus a copied link gives 1 + 1 = 2 and
    // stacks; a live camera alone gives 1 and does not.
    const bool stack = int(remote) + int(copied) + int(sensor_needed) + int(moment_check) >= 2;
    // A remote tool or a copied shape is a danger fact only within a stack, while a landing hit
    // was added above without one. A copied link with no shape helps the stack but adds no fact.
    if (stack && remote) danger.push_back("remote");
    if (stack && has_shape) danger.push_back(copied_facts(report.clipboard.shape).fact);
    const bool junk = counted_blocks && !quiet.now.empty();

    // Decision.
    tissue::DecideAsk ask{.seen = true,
                          .safe = known_call && !remote && !has_shape && !landing_hit,
                          .danger_facts = danger,
                          .junk = junk,
                          .stack = stack,
                          .force_ripple = copied_hold.has_value() ||
                                          (stack && (remote || landing_hit || moment_check)),
                          .openings = {.clipboard = copied,
                                       .lookalike = landing_hit,
                                       .remote = remote,
                                       .stack = stack,
                                       .junk = junk,
                                       .sensors = any_live_sensor},
                          .known_ok = known_call};
    // Safe needs a known call and no remote tool, copied shape or landing hit; a plain copied link
    // does not undo it. A copied hold forces the ripple, and so does a stack that includes a
    // remote tool, a landing hit or a moment check. A copied item with a live sensor stacks
    // without forcing it.
    report.verdict = sources.resolve(ask);
    report.hold = copied_hold;
    // Skipped when the clipboard brought a hold, so one scan does not open two.
    if (report.verdict.decision == tissue::Decision::check && !copied_hold) {
        const std::string source = view_scope ? "view_scan" : "pc_scan";
        std::string host = report.clipboard.host;
        // With no copied host the first remote tool names the hold; with neither, the host stays
        // empty.
        if (host.empty() && !report.program.tools.empty()) host = report.program.tools.front();
        moment::DecideApply act{.host = host,
                                .source = source,
                                .check_payload = {.source = source,
                                                  .domain = host,
                                                  .reason = joined_reason(danger, source),
                                                  .moment = moment,
                                                  .headline = std::string(voice::HOLD_TITLE),
                                                  .plain = std::string(voice::COMPANION),
                                                  .kicker = std::string(KIV_KICKER)},
                                .surface = true};
        const moment::AppliedVerdict applied = sources.apply(report.verdict, act);
        // Applying can change the verdict and may return no hold, so both are taken from its
        // answer.
        report.verdict = applied.verdict;
        report.hold = applied.hold;
    }
    // A pause still waiting from earlier takes the place of a missing hold, in either scope. The
    // verdict is moved to check with it, so the two agree.
    if (!report.hold) {
        const std::vector<moment::MoneyPause> pending = sources.pending_pauses();
        if (!pending.empty()) {
            report.hold = pending.front();
            tissue::set_decision(report.verdict, tissue::Decision::check);
        }
    }

    // Findings.
    report.findings.push_back(tracker_finding(items, junk, view_scope));
    report.findings.push_back(device_finding(sensors, known_call, view_scope));
    report.findings.push_back(program_finding(report.program, stack, view_scope));
    // Built after the hold is settled, because the finding is told whether one exists.
    if (auto copied_finding =
            clipboard_finding(report.clipboard, landing_hit, report.hold.has_value()))
        report.findings.push_back(std::move(*copied_finding));
    if (moment_check) report.findings.push_back(moment_finding(moment.script_line));
    // Speed and internet belong to the PC as a whole, so a view report leaves them at their
    // defaults.
    if (!view_scope) {
        report.performance = performance_from(inputs.internet);
        if (auto speed = performance_finding(report.performance))
            report.findings.push_back(std::move(*speed));
        report.internet = inputs.internet;
    }

    // The tracker snapshot as served.
    report.quiet.line = quiet.line;
    report.quiet.today_hosts = tracker_count;
    std::vector<std::string> cut_hosts;
    for (const trackers::LiveCutItem& cut : quiet.now) {
        // Only cuts that fit the served list also become hosts for the tracker limb, so the body
        // names no host that the list leaves out.
        if (report.quiet.now.size() == SCAN_QUIET_MAX) break;
        report.quiet.now.push_back(cut);
        if (counted_blocks) cut_hosts.push_back(cut.domain);
    }
    if (!view_scope)
        for (const QuietHost& host : quiet.hosts)
            if (report.quiet.hosts.size() < SCAN_QUIET_MAX) report.quiet.hosts.push_back(host);

    // Reads the devices and the program from the report, so both must be filled by now.
    report.body = body_of_scan(report, inputs.hides, cut_hosts, junk, body_sources);

    // Headline.
    report.decision = report.verdict.decision;
    // A hold outranks every other outcome, whatever the verdict says, and its own headline is used
    // when it has one.
    if (report.hold) {
        report.decision = tissue::Decision::check;
        report.line =
            report.hold->headline.empty() ? std::string(voice::HOLD_TITLE) : report.hold->headline;
        report.kicker = KIV_KICKER;
        report.tone = "stop";
    } else if (report.decision == tissue::Decision::check) {
        // The rule asked for a Check that did not open: never read that as all clear.
        report.line = voice::HOLD_TITLE;
        report.kicker = KIV_KICKER;
        report.tone = "warn";
    } else if (report.decision == tissue::Decision::starve) {
        report.line = "Kiv stopped trackers";
        report.kicker = GOOD_KICKER;
        report.tone = "ok";
    } else if (report.decision == tissue::Decision::could_not_see) {
        // Kept apart from the calm branch, so a scan that could not see gets a warning tone.
        report.line =
            "Kiv couldn't see. That doesn't mean you're safe, and it doesn't mean you're in "
            "danger.";
        report.kicker = voice::device_kicker(tissue::to_text(report.decision));
        report.tone = "warn";
    } else {
        // Later assignments win in this branch: the body's line comes first, a view's "looks
        // clear" replaces it, and a needed sensor or else a remote tool replaces that.
        report.line = report.body.line.empty() ? voice::work_quiet() : report.body.line;
        if (view_scope)
            report.line = report.view->name.empty()
                              ? std::string("Nothing in view to check")
                              : fmt::format("{} looks clear", report.view->name);
        const auto first_live = std::find_if(sensors.begin(), sensors.end(),
                                             [](const SensorFact& s) { return s.live; });
        // sensor_needed implies at least one live sensor, so first_live points at a real entry
        // when it is used here.
        if (sensor_needed)
            report.line = first_live->title;
        else if (remote)
            report.line = fmt::format("{} is open. Someone else can see this PC",
                                      report.program.tools.empty()
                                          ? std::string("an app")
                                          : sense::app_label(report.program.tools.front()));
        report.kicker = GOOD_KICKER;
        report.tone = "ok";
    }
    return report;
}

}  // namespace kiv::act
