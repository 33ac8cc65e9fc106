/*
 * Builds one JSON board of what Kiv sees on this PC. snapshot reads the shared inputs once, then
 * builds the sections from them, so the sections agree on the same holds and counts; some sections
 * also read sources of their own. Source reads and section builds go through read, so one failure
 * costs that piece and not the board. Order matters: quiet is built before surf and today, and
 * check before today, because the later ones read the finished JSON. glance_of goes the other way
 * and picks a few fields back out of a board.
 */
#include "dashboard/internet_now.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <ctime>
#include <initializer_list>

#include "common/clock.h"
#include "common/hook.h"
#include "common/text.h"
#include "core/act/ask_kiv/ask_wording.h"
#include "core/moment/pause/pending_pauses.h"
#include "core/sense/pc/pc_clear.h"
#include "core/tissue/privacy_notice.h"
#include "core/trackers/verdict/comfort.h"
#include "core/voice/kiv_voice.h"
#include "platform/local_time.h"

namespace kiv::dashboard::internet_now {
namespace {

constexpr std::string_view LOGGER = "internet_now";
// Shared by the overall, check and today sections, so one pending hold carries the same headline
// in all three.
constexpr std::string_view HOLD_HEADLINE = "Hang on. Kiv Check.";

struct ToolSignals {
    std::string_view tool;
    std::initializer_list<std::string_view> fragments;
};

// Maps signal words to the tools the check section names. Fragments are looked for anywhere inside
// the lowercased signals, so they must be lowercase themselves, and one signal can light several
// rows: clipboard_gift holds both clipboard and gift and gives paste and gift, while
// remote_download gives resources and laptop. The row order is the order of the tools in the
// answer.
const std::array<ToolSignals, 6> TOOL_SIGNALS{{
    {"paste", {"pasted_link", "clipboard", "short_hide", "shortener", "decoy_from_legit"}},
    {"gift", {"gift", "clipboard_gift"}},
    {"money",
     {"quiz_pay", "subscribe_trap", "earn_watch", "pay", "money_copy", "urgent_money", "money"}},
    {"resources", {"sideload_ext", "download", "packed_kit", "sideload"}},
    {"laptop", {"remote", "remote_money", "remote_download"}},
    {"name_dates", {"young_name", "name_date_could_not_see"}},
}};

constexpr std::array<std::string_view, 3> HONEST_LIMITS{
    "Kiv does not decrypt HTTPS pages.",
    "Apps with their own VPN or DNS may bypass Kiv water.",
    "Kiv does not cancel bank transfers or hear phone calls.",
};

// Runs one piece of work under this logger and a plain label, with a value to stand in if it
// fails. R is what the work returns; when no fallback is given, an empty R is used.
template <class F, class R = std::invoke_result_t<F&>>
R read(std::string_view what, F&& work, hook::Fallback<R> fallback = {}) {
    return hook::attempt({LOGGER, what}, std::forward<F>(work), std::move(fallback));
}

bool has(const std::vector<std::string>& lines, std::string_view line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

void add_new(std::vector<std::string>& lines, std::string_view line) {
    // Compares whole lines exactly, case included, and keeps the first place a line was added.
    // Empty lines are dropped here, so callers need not test for them.
    if (!line.empty() && !has(lines, line)) lines.emplace_back(line);
}

std::vector<std::string> first(std::vector<std::string> items, std::size_t count) {
    if (items.size() > count) items.resize(count);
    return items;
}

Json first(const Json& list, std::size_t count) {
    // Builds a new array and leaves the source as it was, so a caller may assign the result back
    // over the same list.
    Json out = Json::array();
    for (std::size_t i = 0; i < list.size() && i < count; ++i) out.push_back(list[i]);
    return out;
}

// What every section reads, each read on its own: a failed read leaves its default.
struct Inputs {
    double now = 0;
    // The front entry is treated as the newest hold: its facts are the ones gathered and its text
    // is what the check section shows.
    std::vector<moment::MoneyPause> pending;
    long long quiet_today = 0;
    trackers::ExtendedHealth health;
    // Starts false, so a coverage check that fails reads as not covered and the overall section
    // asks for a fix.
    bool coverage = false;
    trackers::DefenderStatus defender;
    // Empty both when nothing is pending and when gathering the facts failed; the sections that
    // use it must test it first.
    std::optional<act::ask_kiv::HoldFacts> newest_facts;
    sense::CoverView cover;
    std::vector<sense::FeederRow> feeders;
    std::vector<std::string> remote_tools;
};

Inputs read_inputs(const BoardSources& sources) {
    Inputs in;
    // Taken once, so the board's time and its Today labels are measured from the same moment.
    in.now = kiv::now();
    in.pending = read("The pending holds", sources.pending);
    in.quiet_today = read("Today's stopped trackers", sources.quiet_today, 0LL);
    in.health = read("The health snapshot", sources.health);
    in.coverage = read("The coverage check", sources.coverage, false);
    in.defender = read("The security tool's status", sources.defender);
    // Needs the pending holds read above. An empty list has no front entry, so the facts are not
    // asked for.
    if (!in.pending.empty()) {
        const moment::MoneyPause& newest = in.pending.front();
        in.newest_facts = read(
            "The newest hold's facts",
            [&]() -> std::optional<act::ask_kiv::HoldFacts> { return sources.hold_facts(newest); },
            std::nullopt);
    }
    in.cover = read("The cover view", sources.cover);
    in.feeders = read("The feeder rows", sources.feeders);
    in.remote_tools = read("The remote tools", sources.remote_tools);
    return in;
}

// Picks one of three states, the most serious first. Trouble with protection outranks a waiting
// hold, but the count is still sent: with coverage off and 2 holds pending, the status is heads_up
// and pending_checks is 2.
Json overall_section(const Inputs& in) {
    const int count = static_cast<int>(in.pending.size());
    // Either cause alone is enough. The security tool's own text is used when it has one;
    // otherwise the subline speaks of coverage in general.
    if (in.defender.quarantined || !in.coverage)
        return {{"watching", false},
                {"status", "heads_up"},
                {"headline", "Kiv needs a quick fix."},
                {"subline", !in.defender.plain.empty()
                                ? in.defender.plain
                                : std::string("Kiv is not fully covering this PC right now.")},
                {"needs_you", true},
                {"pending_checks", count}};
    if (count > 0)
        return {{"watching", true},          {"status", "hang_on"},
                {"headline", HOLD_HEADLINE}, {"subline", "Something on this PC needs you."},
                {"needs_you", true},         {"pending_checks", count}};
    return {{"watching", true},
            {"status", "good"},
            {"headline", "You're covered on this PC."},
            {"subline", "Kiv covers Windows on this PC. Browse, game, shop."},
            {"needs_you", false},
            {"pending_checks", 0}};
}

// Turns each failed check into one step, in a fixed order that also decides what survives the cut
// at the end.
std::vector<std::string> troubleshooting_steps(const Inputs& in) {
    const trackers::HealthSnapshot& health = in.health.health;
    std::vector<std::string> steps;
    if (in.defender.quarantined)
        steps.emplace_back("Open Windows Security and allow Kiv on this PC.");
    if (!health.dns_listening)
        steps.emplace_back("Restart Kiv from the tray. DNS is not listening.");
    if (!health.proxy_listening)
        steps.emplace_back("Restart Kiv from the tray. Proxy is not listening.");
    if (!health.pac_on) steps.emplace_back("Turn Browse with Kiv back on in Settings.");
    if (!in.health.lists_healthy)
        steps.emplace_back("Kiv is reloading block lists. Wait a moment or restart Kiv.");
    // Nothing specific was found. Coverage can still be false here, and then the advice is to quit
    // and reopen Kiv, not to say all is well.
    if (steps.empty())
        steps.emplace_back(
            in.coverage ? "You're covered. If something still feels off, copy a report below."
                        : "Quit Kiv from the tray and open it again.");
    // Five checks can each add a step and four are kept, so when all five fail the block list step
    // is the one dropped.
    return first(std::move(steps), 4);
}

// Describes the newest hold and counts the rest. The answer has the same keys in every case:
// untouched defaults with no hold, count and headline alone when the facts could not be gathered,
// and the full set otherwise.
Json check_section(const Inputs& in) {
    Json out{{"pending", 0},
             {"headline", ""},
             {"lines", Json::array()},
             {"tools", Json::array()},
             {"name_date_line", nullptr},
             {"could_not_see", Json::array()}};
    if (in.pending.empty()) return out;
    const moment::MoneyPause& hold = in.pending.front();
    out["pending"] = in.pending.size();
    out["headline"] = HOLD_HEADLINE;
    if (!in.newest_facts) return out;
    const act::ask_kiv::HoldFacts& facts = *in.newest_facts;
    // Three sources feed one list: the moment signals, the reasons for the hold, and the signals
    // of one card. Both the tools and the unseen marks below are worked out from it.
    std::vector<std::string> signals = facts.moment_signals;
    signals.insert(signals.end(), facts.why_held.begin(), facts.why_held.end());
    // One card is used at most: legit if it is there, or else kiv_check. With neither, no signals
    // are added.
    if (const auto& card = hold.legit ? hold.legit : hold.kiv_check)
        signals.insert(signals.end(), card->signals.begin(), card->signals.end());
    // All signals are joined in lowercase with a space between them. No fragment in the table
    // contains a space, so a match cannot run from the end of one signal into the start of the
    // next.
    std::string blob;
    for (const std::string& signal : signals)
        blob += (blob.empty() ? "" : " ") + to_lower_ascii(signal);
    Json tools = Json::array();
    for (const ToolSignals& row : TOOL_SIGNALS) {
        if (std::any_of(row.fragments.begin(), row.fragments.end(),
                        [&](std::string_view f) { return blob.find(f) != std::string::npos; }))
            tools.push_back(row.tool);
    }
    std::vector<std::string> lines;
    add_new(lines, trim(!facts.plain.empty() ? facts.plain : hold.plain));
    for (const std::string& why : act::ask_kiv::why_lines_from(facts)) add_new(lines, why);
    const std::string name_date = act::ask_kiv::name_date_line(facts.name_date);
    Json unseen = Json::array();
    // The whole signal must match here, unlike the tool search above, which accepts a fragment
    // inside a longer word.
    if (std::any_of(signals.begin(), signals.end(), [](const std::string& s) {
            return to_lower_ascii(s) == "name_date_could_not_see";
        }))
        unseen.push_back("name_date");
    // A marker that does not say whether the page could be seen counts as seen, so nothing is
    // claimed about it.
    if (facts.public_markers && facts.public_markers->could_not_see.value_or(false))
        unseen.push_back("public_page");
    out["lines"] = first(std::move(lines), 4);
    out["tools"] = std::move(tools);
    // No line is sent as null and not as an empty string, the same as in the early answers;
    // glance_of relies on testing for a string.
    out["name_date_line"] = name_date.empty() ? Json() : Json(name_date);
    out["could_not_see"] = std::move(unseen);
    return out;
}

// One wording for the quiet and today sections, so the same host reads the same in both.
std::string never_starve_line(std::string_view host) {
    return "Kiv always lets " + std::string(host) + " load. You asked to keep it loading.";
}

// Builds the list of quiet blocks and also hands the never-starve hosts back through its second
// parameter, for the today section. They are stored first, so they stay available there even if a
// later step of this section fails.
Json quiet_section(const BoardSources& sources, std::vector<std::string>& never_starve) {
    never_starve = read("The never-starve hosts", sources.never_starve);
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < never_starve.size() && i < 4; ++i)
        lines.push_back(never_starve_line(never_starve[i]));
    Json named = Json::array();
    std::vector<std::string> recent_lines;
    for (const act::FixableBlock& block : read("The recent blocks", sources.fixable)) {
        // A row without a domain has nothing to name and is left out of both lists.
        if (block.domain.empty()) continue;
        const std::string category = block.category.empty() ? "tracker" : block.category;
        const voice::ActivityTip tip = voice::activity_tip("dns_block", block.domain, category);
        // The block's own soft text wins, then the general tip for its domain and category, then a
        // bare sentence that names the domain. The reason below has no last resort and may stay
        // empty.
        std::string what = !block.soft_what.empty() ? block.soft_what
                           : !tip.what.empty()      ? tip.what
                                                    : "Blocked " + block.domain + ".";
        const std::string why = !block.soft_why.empty() ? block.soft_why : tip.why;
        named.push_back({{"domain", block.domain},
                         {"category", category},
                         {"what", what},
                         {"why", why},
                         {"type", block.type.empty() ? "dns_block" : block.type},
                         {"backed", true}});
        // The text is moved only after the entry above has copied it; moving it earlier would
        // leave that entry blank.
        recent_lines.push_back(std::move(what));
    }
    // Up to 4 host lines come first and up to 3 recent ones follow. With all 7 present and
    // different, the cut to 6 drops the last recent line, which is still in recent_lines.
    for (std::size_t i = 0; i < recent_lines.size() && i < 3; ++i) add_new(lines, recent_lines[i]);
    return {{"never_starve_hosts", never_starve},
            {"lines", first(std::move(lines), 6)},
            {"recent_named", std::move(named)},
            {"recent_lines", recent_lines}};
}

struct PerfAsk {
    std::string host, process, plain, category, detail;
    // Zero means the row has no time of its own; perf_site then uses the board's time.
    double at = 0;
    std::optional<std::string> gpu;
};

// Gives rows from four different sources the same shape. The ask is taken by value, so it can be
// trimmed and filled in here without touching the caller's data.
Json perf_site(PerfAsk ask, const Inputs& in) {
    ask.host = trim(ask.host);
    ask.process = trim(ask.process);
    ask.plain = trim(ask.plain);
    ask.detail = trim(ask.detail);
    // A missing time becomes now, so the row is labelled Today and not with a date at the start of
    // the epoch.
    if (ask.at <= 0) ask.at = in.now;
    if (ask.plain.empty()) {
        // Uses the best names the row has: process and host together, then the host, then the
        // process. If all are blank, plain stays blank.
        ask.plain = !ask.host.empty() && !ask.process.empty() ? ask.process + " on " + ask.host
                    : !ask.host.empty()                       ? ask.host
                                                              : ask.process;
    }
    const std::string category = trim(ask.category);
    // Not built yet: the CPU and memory sampler of a process; until it is, only what the row
    // itself says about the graphics is filled.
    if (!ask.gpu && category == "remote") ask.gpu = "in use";
    // Found by looking in the detail text, so a sensor row whose detail is "Using Screen" is
    // marked, while "Using Camera" is not.
    if (!ask.gpu && category == "sensor" &&
        to_lower_ascii(ask.detail).find("screen") != std::string::npos)
        ask.gpu = "in use";
    // title falls from host to process to plain, the same order perf_sites uses for its key, so
    // the name shown is the one duplicates are judged by.
    return {{"host", ask.host},
            {"process", ask.process},
            {"category", category},
            {"plain", ask.plain},
            {"detail", !ask.detail.empty() ? ask.detail : ask.plain},
            {"title", !ask.host.empty()      ? ask.host
                      : !ask.process.empty() ? ask.process
                                             : ask.plain},
            {"at", ask.at},
            {"when", time_label(ask.at, in.now)},
            {"cpu", nullptr},
            {"ram_mb", nullptr},
            {"gpu", ask.gpu ? Json(*ask.gpu) : Json()}};
}

// The match is exact, so the categories must come in lowercase. This test decides the surf status,
// the count of cut feeders, the heavy flag and the wording of a feeder row.
bool is_threat(std::string_view category) { return category == "miner" || category == "malware"; }

// Gathers sites in a fixed order: feeders, live cuts, remote tools, then sensors in use. Where two
// sources name the same thing the first row stays, so a feeder hides a later cut of the same host.
// The source caps allow 32 rows in all, and the caller cuts the list it shows to 12.
Json perf_sites(const Inputs& in, const std::vector<trackers::LiveCutItem>& cuts,
                const BoardSources& sources) {
    Json sites = Json::array();
    std::vector<std::string> keys;
    // Adds a site unless its key was seen before. The key is the host, or else the process, or
    // else the plain text, in lowercase, so two spellings of a host that differ in case count as
    // one.
    const auto take = [&](Json site) {
        std::string key = site["host"].get<std::string>();
        if (key.empty()) key = site["process"].get<std::string>();
        if (key.empty()) key = site["plain"].get<std::string>();
        key = to_lower_ascii(key);
        if (key.empty() || has(keys, key)) return;
        keys.push_back(key);
        sites.push_back(std::move(site));
    };
    std::size_t taken = 0;
    for (const sense::FeederRow& row : in.feeders) {
        if (taken == 10) break;
        if (row.host.empty() && row.plain.empty()) continue;
        // Counted before the duplicate test, so ten rows for one host use up the whole allowance
        // and yield a single site. Rows skipped above for having no host and no text do not count.
        ++taken;
        take(perf_site({.host = row.host,
                        .process = row.process,
                        .plain = row.plain,
                        .category = row.category,
                        .detail = is_threat(row.category) ? "Busy connection Kiv cut"
                                                          : "Calling out on this PC"},
                       in));
    }
    taken = 0;
    for (const trackers::LiveCutItem& cut : cuts) {
        if (taken == 8) break;
        if (cut.domain.empty() && cut.line.empty()) continue;
        ++taken;
        // The time of the cut is passed on, so these rows can carry an older label; the feeders,
        // tools and sensors give no time and are labelled with now.
        take(perf_site({.host = cut.domain,
                        .plain = !cut.line.empty() ? cut.line : cut.domain,
                        .category = !cut.category.empty() ? cut.category : "quiet",
                        .detail = "Kiv stopped this call",
                        .at = cut.at},
                       in));
    }
    for (std::size_t i = 0; i < in.remote_tools.size() && i < 6; ++i) {
        const std::string& name = in.remote_tools[i];
        take(perf_site({.process = name,
                        .plain = name + " is open on this PC",
                        .category = "remote",
                        .detail = "Remote tool running"},
                       in));
    }
    const tissue::DeviceStatus devices = read("The device status", sources.device_status);
    taken = 0;
    for (const tissue::SensorUseRow& row : devices.in_use) {
        if (taken == 8) break;
        // At least one of name and site is present past this point, which the sentence built below
        // depends on.
        if (row.name.empty() && row.site.empty()) continue;
        ++taken;
        const std::string label = !row.label.empty()        ? row.label
                                  : !row.capability.empty() ? row.capability
                                                            : "device";
        const std::string lower = to_lower_ascii(label);
        std::string plain = row.plain;
        if (plain.empty())
            plain = !row.name.empty() ? row.name + " using " + label : row.site + " using " + label;
        PerfAsk ask{.host = row.site,
                    .process = row.name,
                    .plain = plain,
                    .category = "sensor",
                    .detail = "Using " + label};
        // perf_site finds the word screen in the detail by itself, but a label of
        // GraphicsCaptureProgrammatic does not contain it, so the mark has to be set here.
        if (lower == "screen" || lower == "graphicscaptureprogrammatic") ask.gpu = "in use";
        take(perf_site(std::move(ask), in));
    }
    // Not built yet: the browser's CPU reading, which adds a "cpu" row from 35 percent.
    return sites;
}

// Joins cover, quiet, live cuts and feeders into the surfing card and its performance part. quiet
// must be the finished section, or at least its fallback, since its lines are read without a test.
Json surf_section(const Inputs& in, const Json& quiet, const BoardSources& sources) {
    const std::vector<trackers::LiveCutItem> cuts = read("The live cuts", sources.live_cuts);
    // The order of the sources is their rank: cover lines, quiet lines, the day's count, up to 3
    // cuts and up to 2 feeders. Six lines are shown, so the later sources appear when the earlier
    // ones leave room.
    std::vector<std::string> lines = in.cover.lines;
    for (const Json& line : quiet["lines"]) lines.push_back(line.get<std::string>());
    if (in.quiet_today > 0)
        lines.push_back("Kiv stopped " + std::to_string(in.quiet_today) + " trackers today.");
    for (std::size_t i = 0; i < cuts.size() && i < 3; ++i) lines.push_back(cuts[i].line);
    for (std::size_t i = 0; i < in.feeders.size() && i < 2; ++i)
        lines.push_back(in.feeders[i].plain);
    // Blank lines go before the cut to six, or they would take places from real ones. Repeated
    // lines are kept.
    lines.erase(std::remove(lines.begin(), lines.end(), std::string()), lines.end());
    Json feeders = Json::array();
    bool threat = false;
    for (const sense::FeederRow& row : in.feeders) {
        // Tested before the cap, and the loop goes on past it, so a threat in the 13th row still
        // turns the status to heads_up although that row is not listed.
        threat = threat || is_threat(row.category);
        if (feeders.size() == 12) continue;
        feeders.push_back({{"process", row.process},
                           {"host", row.host},
                           {"plain", row.plain},
                           {"solved", row.solved},
                           {"action", nullptr},
                           {"category", row.category}});
    }
    const std::string status = threat ? "heads_up" : "good";
    const Json sites = perf_sites(in, cuts, sources);
    // Counts over all feeder rows, so the number can be higher than the threats visible in the 12
    // listed.
    const long long feeders_cut =
        std::count_if(in.feeders.begin(), in.feeders.end(),
                      [](const auto& row) { return is_threat(row.category); });
    bool heavy = status == "heads_up";
    std::vector<std::string> perf_lines;
    for (const Json& site : sites) {
        const std::string category = site["category"].get<std::string>();
        // Looks at every site found, including those past the 12 that are sent. A remote tool
        // makes the PC count as heavy by itself; a sensor in use does not.
        heavy = heavy || is_threat(category) || category == "cpu" || category == "remote";
        const std::string plain = site["plain"].get<std::string>();
        if (!plain.empty() && perf_lines.size() < 8) perf_lines.push_back(plain);
    }
    const std::string quiet_count = std::to_string(in.quiet_today);
    Json performance{
        {"quiet_today", in.quiet_today},
        {"feeders_cut", feeders_cut},
        {"heavy", heavy},
        {"headline", !sites.empty()       ? "These take much performance from this PC"
                     : in.quiet_today > 0 ? "Fewer trackers today."
                                          : "Browsing looks normal on this PC"},
        {"plain", !sites.empty() ? "Here's what Kiv can see using resources on this PC."
                  : in.quiet_today > 0
                      ? "Kiv stopped " + quiet_count + " trackers. Browsing should feel lighter."
                      : std::string("Nothing is spiking performance right now.")},
        {"sites", first(sites, 12)},
        {"lines", perf_lines}};
    return {{"status", status},
            {"headline", "Surfing"},
            {"lines", first(std::move(lines), 6)},
            {"feeders", std::move(feeders)},
            {"performance", std::move(performance)},
            {"limit_line", "Kiv reads host names on this PC. Not page contents inside HTTPS."}};
}

Json games_section(const BoardSources& sources) {
    // The status as last read, not the device watch's pass: reading the board must not record
    // uses, cover sensors or send notices.
    std::optional<tissue::DeviceStatus> devices = read(
        "The sensor uses",
        [&]() -> std::optional<tissue::DeviceStatus> { return sources.device_status(); },
        std::nullopt);
    Json out{{"status", "good"},
             {"headline", "Gaming"},
             {"lines", Json::array()},
             {"items", Json::array()}};
    // A failed read gives the general line, while a good read with no game in it gets its own
    // sentence below. The optional keeps the two apart.
    if (!devices) {
        out["lines"] = Json::array({"You're good for games."});
        return out;
    }
    std::vector<std::string> lines;
    for (const tissue::SensorUseRow& row : devices->in_use) {
        // Lines and items have separate caps, 3 and 6, so a fourth game is listed as an item
        // without a line.
        if (row.actor != "game") continue;
        if (lines.size() < 3) lines.push_back(row.plain);
        if (out["items"].size() < 6)
            out["items"].push_back({{"name", row.name},
                                    {"actor", row.actor},
                                    {"label", row.label},
                                    {"plain", row.plain},
                                    {"site", row.site}});
    }
    if (lines.empty()) lines.emplace_back("No game using your mic or camera right now.");
    out["lines"] = lines;
    return out;
}

// Hold facts come first, then the remote tools that are open. The status stays good whatever is
// found; the overall section is the one that asks for attention.
Json apps_section(const Inputs& in) {
    std::vector<std::string> lines;
    Json items = Json::array();
    if (in.newest_facts) {
        const act::ask_kiv::HoldFacts& facts = *in.newest_facts;
        if (facts.remote) lines.emplace_back("Someone else is on this PC while Kiv Check is on.");
        if (std::any_of(facts.moment_signals.begin(), facts.moment_signals.end(),
                        [](const std::string& s) {
                            const std::string lower = to_lower_ascii(s);
                            return lower == "sideload_ext" || lower == "sideload";
                        }))
            lines.emplace_back("Something wants a sideload install on this PC.");
    }
    // Each tool gives a line and an item, but the lines are cut to 4 at the end. With both hold
    // lines and 3 tools, the lines show 2 tools and the items all 3.
    for (std::size_t i = 0; i < in.remote_tools.size() && i < 6; ++i) {
        const std::string name = in.remote_tools[i].empty() ? "App" : in.remote_tools[i];
        const std::string line = name + " is open on this PC.";
        lines.push_back(line);
        items.push_back({{"name", name}, {"plain", line}});
    }
    if (lines.empty()) lines.emplace_back("Nothing unusual in apps right now.");
    return {{"status", "good"},
            {"headline", "Apps"},
            {"lines", first(std::move(lines), 4)},
            {"items", std::move(items)}};
}

// Blank fields of the view get the plain defaults. lines has exactly one entry even when the text
// is empty, and the fallback in snapshot keeps that shape.
Json updates_section(const BoardSources& sources) {
    const sense::PcUpdateView view = read("The update look", sources.update);
    return {{"status", view.status.empty() ? "good" : view.status},
            {"headline", view.headline.empty() ? "Updates" : view.headline},
            {"lines", Json::array({view.plain})},
            {"items", Json::array()},
            {"limit_line", "Kiv can't read the update. Only that Windows is busy."}};
}

Json privacy_section(const Inputs& in, const BoardSources& sources) {
    std::vector<std::string> lines = first(in.cover.lines, 2);
    // Added after the cut to 2, so the section may hold 3 lines. It goes in front, from 3 layers
    // up, and not when one of the kept lines already says it.
    if (in.cover.layers_on >= 3 && !has(lines, TRUST_LINE))
        lines.insert(lines.begin(), std::string(TRUST_LINE));
    return {{"local_only", true},
            {"clipboard_shape_only", true},
            {"scope", "windows_os"},
            {"layers_on", in.cover.layers_on},
            {"lines", lines},
            {"headline", read("The privacy notice", sources.privacy_headline)},
            {"trust_line", TRUST_LINE}};
}

// Sums up the check and quiet sections as they stand in the board. In summary mode check has
// already been cut to 2 lines, so this section carries no more of them than that.
Json today_section(const Inputs& in, const Json& check, const Json& quiet,
                   const std::vector<std::string>& never_starve) {
    std::vector<std::string> lines;
    if (!in.pending.empty()) {
        const std::string headline = check["headline"].get<std::string>();
        // The headline is empty when holds are pending but the check section failed and gave its
        // fallback; the hold is still announced.
        add_new(lines, headline.empty() ? HOLD_HEADLINE : headline);
        for (const Json& line : check["lines"]) add_new(lines, line.get<std::string>());
    }
    const Json& named = quiet["recent_named"];
    for (std::size_t i = 0; i < named.size() && i < 4; ++i)
        add_new(lines, named[i]["what"].get<std::string>());
    for (std::size_t i = 0; i < never_starve.size() && i < 2; ++i)
        add_new(lines, never_starve_line(never_starve[i]));
    // The bare count is for a day with no named blocks, where it says what the list above could
    // not.
    if (in.quiet_today > 0 && named.empty())
        add_new(lines, "Kiv stopped " + std::to_string(in.quiet_today) + " names today.");
    return {{"pending_checks", in.pending.size()}, {"named_quiet", first(named, 6)},
            {"never_starve_hosts", never_starve},  {"quiet_today_count", in.quiet_today},
            {"lines", first(std::move(lines), 8)}, {"backed_only", true}};
}

// A section whose build fails gives `empty`.
template <class F>
Json section(std::string_view what, F&& build, Json empty) {
    return read(what, std::forward<F>(build), std::move(empty));
}

void cut_lines(Json& section, std::string_view key, std::size_t count) {
    // A missing key is left missing, so cutting the empty performance object of a failed surf
    // section adds nothing to it.
    if (!section.is_object() || !section.contains(key)) return;
    Json& list = section[std::string(key)];
    if (list.is_array()) list = first(list, count);
}

}  // namespace

// Labels a moment in local time, in three forms by age: Today with the clock, a weekday with the
// clock, or day and month with the clock. Both times are seconds since the epoch.
std::string time_label(double at, double now) {
    const std::tm when = platform::local_time(static_cast<std::time_t>(std::floor(at)));
    const std::tm today = platform::local_time(static_cast<std::time_t>(std::floor(now)));
    char clock[16] = {};
    std::strftime(clock, sizeof clock, "%H:%M", &when);
    // The day of the year repeats every year, so the year is compared too.
    if (when.tm_year == today.tm_year && when.tm_yday == today.tm_yday)
        return "Today · " + std::string(clock);
    char day[16] = {};
    // 518400 seconds is 6 days. A moment 3 days back (259200) gets its weekday; one 7 days back
    // (604800) would share today's weekday name, so it gets the date.
    std::strftime(day, sizeof day, now - at < 518400 ? "%a" : "%d %b", &when);
    return std::string(day) + " · " + clock;
}

// Wires the board to the live parts of Kiv. The store is captured as a raw pointer, so it must
// outlive the sources; with none given, the day's count is 0.
BoardSources default_sources(persist::EventStore* store) {
    BoardSources sources;
    sources.pending = [] { return moment::list_pending(); };
    sources.quiet_today = [store]() -> long long {
        return store ? store->get_stats_today().get().trackers : 0;
    };
    sources.health = trackers::extended_snapshot;
    sources.coverage = trackers::coverage_watching;
    sources.defender = trackers::defender_status;
    sources.hold_facts = [](const moment::MoneyPause& hold) {
        return act::ask_kiv::gather_hold_facts({}, {}, hold);
    };
    sources.never_starve = trackers::never_starve_hosts;
    sources.fixable = [store] { return act::recent_blocks_for_fix(store, 6); };
    sources.cover = [] { return sense::cover_snapshot(); };
    sources.feeders = sense::connection_scan_look;
    // Asks for 8 cuts, as many as perf_sites will take; the surf lines use the first 3 of the same
    // list.
    sources.live_cuts = [] { return trackers::recent_cuts(8); };
    sources.remote_tools = [] { return sense::access_snapshot().remote_tools; };
    sources.device_status = tissue::get_status_cached;
    sources.update = sense::pc_update_look;
    sources.privacy_headline = [] {
        return tissue::privacy_facts().value("headline", std::string());
    };
    return sources;
}

// Builds the whole board. Each section is given a fallback with the keys a reader expects, so a
// failed one keeps its shape; overall is the exception and becomes an empty object. Summary mode
// does the same reads and builds as full mode and then shortens some lists.
Json snapshot(Mode mode, const BoardSources& sources) {
    const Inputs in = read_inputs(sources);
    std::vector<std::string> never_starve;
    const Json overall = section(
        "The overall section", [&] { return overall_section(in); }, Json::object());
    // Fills never_starve as it runs, so it has to come before the today section. The fallback
    // carries the lines and recent_named keys that surf and today read directly.
    Json quiet = section("The quiet section", [&] { return quiet_section(sources, never_starve); },
                         {{"never_starve_hosts", Json::array()},
                          {"lines", Json::array()},
                          {"recent_named", Json::array()},
                          {"recent_lines", Json::array()}});
    Json check = section("The check section", [&] { return check_section(in); },
                         {{"pending", 0},
                          {"headline", ""},
                          {"lines", Json::array()},
                          {"tools", Json::array()},
                          {"name_date_line", nullptr},
                          {"could_not_see", Json::array()}});
    const Json os_privacy = section(
        "The cover section", [&] { return in.cover.to_json(); }, sense::CoverView{}.to_json());
    // Gives an empty string if the overall section failed; otherwise the troubleshooting card
    // repeats the overall headline.
    const std::string headline = overall.value("headline", "");
    const Json troubleshoot = section("The troubleshooting section",
                                      [&]() -> Json {
                                          return {{"ok", in.coverage},
                                                  {"headline", headline},
                                                  {"steps", troubleshooting_steps(in)},
                                                  {"report_ready", true}};
                                      },
                                      {{"ok", in.coverage},
                                       {"headline", headline},
                                       {"steps", Json::array()},
                                       {"report_ready", true}});
    Json surf = section(
        "The surf section", [&] { return surf_section(in, quiet, sources); },
        {{"status", "good"},
         {"headline", "Surfing"},
         {"lines", Json::array()},
         {"feeders", Json::array()},
         {"performance", Json::object()},
         {"limit_line", "Kiv reads host names on this PC. Not page contents inside HTTPS."}});
    Json games = section("The games section", [&] { return games_section(sources); },
                         {{"status", "good"},
                          {"headline", "Gaming"},
                          {"lines", Json::array({"You're good for games."})},
                          {"items", Json::array()}});
    Json apps = section("The apps section", [&] { return apps_section(in); },
                        {{"status", "good"},
                         {"headline", "Apps"},
                         {"lines", Json::array({"Nothing unusual in apps right now."})},
                         {"items", Json::array()}});
    Json updates =
        section("The updates section", [&] { return updates_section(sources); },
                {{"status", "good"},
                 {"headline", "Updates"},
                 {"lines", Json::array({""})},
                 {"items", Json::array()},
                 {"limit_line", "Kiv can't read the update. Only that Windows is busy."}});
    const Json privacy =
        section("The privacy section", [&] { return privacy_section(in, sources); },
                {{"local_only", true},
                 {"clipboard_shape_only", true},
                 {"scope", "windows_os"},
                 {"layers_on", 0},
                 {"lines", Json::array()},
                 {"headline", ""},
                 {"trust_line", TRUST_LINE}});
    // The cuts come after surf was built from the full quiet section and before today reads check.
    // Moving this block below today would bring the longer check lines back into a summary.
    if (mode == Mode::summary) {
        cut_lines(surf, "lines", 2);
        cut_lines(surf, "feeders", 1);
        cut_lines(surf["performance"], "sites", 2);
        cut_lines(surf["performance"], "lines", 2);
        cut_lines(games, "lines", 2);
        cut_lines(apps, "lines", 2);
        cut_lines(updates, "lines", 1);
        cut_lines(check, "lines", 2);
    }
    const Json today =
        section("The today section", [&] { return today_section(in, check, quiet, never_starve); },
                {{"pending_checks", in.pending.size()},
                 {"named_quiet", Json::array()},
                 {"never_starve_hosts", Json::array()},
                 {"quiet_today_count", in.quiet_today},
                 {"lines", Json::array()},
                 {"backed_only", true}});
    Json limits = Json::array();
    for (std::string_view limit : HONEST_LIMITS) limits.push_back(limit);
    return {{"ok", true},
            {"at", static_cast<long long>(std::floor(in.now))},
            {"overall", overall},
            {"check", std::move(check)},
            {"today", today},
            {"quiet", std::move(quiet)},
            {"surf", std::move(surf)},
            {"games", std::move(games)},
            {"apps", std::move(apps)},
            {"updates", std::move(updates)},
            {"os_privacy", os_privacy},
            {"privacy", privacy},
            {"troubleshoot", troubleshoot},
            {"honest_limits", std::move(limits)}};
}

// Reads each field by key with a blank default, so a board with a section missing or empty gives a
// blank glance and not an error. From a summary board the check lines are the two that were kept.
act::ask_kiv::BoardGlance glance_of(const Json& board) {
    act::ask_kiv::BoardGlance glance;
    const Json check = board.value("check", Json::object());
    const Json overall = board.value("overall", Json::object());
    glance.pending_checks = check.value("pending", 0);
    glance.check_headline = check.value("headline", "");
    for (const Json& line : check.value("lines", Json::array()))
        if (line.is_string()) glance.check_lines.push_back(line.get<std::string>());
    const Json name_date = check.value("name_date_line", Json());
    // The board sends null when there is no such line, and the glance then keeps its own default.
    if (name_date.is_string()) glance.name_date_line = name_date.get<std::string>();
    glance.needs_you = overall.value("needs_you", false);
    glance.watching = overall.value("watching", false);
    glance.status = overall.value("status", "");
    glance.headline = overall.value("headline", "");
    glance.subline = overall.value("subline", "");
    return glance;
}

}  // namespace kiv::dashboard::internet_now
