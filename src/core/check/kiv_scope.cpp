/*
 * Builds the scope card as JSON: fixed wording about what Kiv does and does not do, joined with
 * live state and counts. On the runtime path the health snapshot, lists, proxy and DNS server are
 * read into flags, the pattern memory is fetched, and both go to build_scope with the current
 * time. build_scope works only from what it is handed, so a card can be made without any running
 * part. It writes the proof line first, because each of the three protection states carries that
 * line.
 */
#include "core/check/kiv_scope.h"

#include <array>
#include <cmath>
#include <string_view>
#include <vector>

#include "common/clock.h"
#include "core/sense/trap/pattern_watch.h"
#include "core/trackers/dns/dns_resolver.h"
#include "core/trackers/lists/blocklist_manager.h"
#include "core/trackers/protection/kiv_health.h"
#include "core/trackers/proxy/proxy_server.h"
#include "core/trackers/verdict/comfort.h"
#include "core/voice/kiv_voice_speech.h"

namespace kiv::check {
namespace {

constexpr std::string_view HEADLINE = "You can go. Kiv stays on this PC.";
constexpr std::string_view HONEST_SUMMARY =
    "A known brand name does not skip Kiv Check when the rush is stacked. HTTPS stays locked. "
    "Kiv catches scam-shaped PC moments anyway. Kiv stops known hidden programs that try to use "
    "this PC; Kiv does not measure every tab\u2019s CPU. Kiv is not antivirus. Leave Stay safe "
    "on and go.";

// One promise with its boundary. The views point at string literals, so the constexpr table owns
// no text; `limit` reaches the card next to `does`, and the two need to stay true together.
struct Row {
    std::string_view id;
    std::string_view sense;
    std::string_view does;
    std::string_view limit;
};

constexpr std::array<std::pair<std::string_view, std::string_view>, 3> HOW_IT_WORKS = {{
    {"Watch the PC moment",
     "HTTPS stays locked. Kiv still reads site names, where they really go, what you copied, "
     "someone else on this PC, and sites hiding behind another name."},
    {"Tap on a rush",
     "Fake links, rushed pay pages, and bad downloads get one Kiv Check. If a site tries to call "
     "home as bad software, Kiv stops it and taps you."},
    {"You choose, then go",
     "Keep me safe, That was me, or Let this load. Kiv grows from past attacks and Stay safe "
     "misses. Local only. Then you're good."},
}};

constexpr std::array<Row, 3> TRUST_ROWS = {{
    {"rush", "Can't rush you",
     "Kiv Check on pasted login codes, lookalike names, someone else on this PC, and stacked "
     "link \u2192 pay \u2192 download.",
     "Kiv does not cancel bank transfers, hear phone calls, or read payee amounts inside a bank "
     "page."},
    {"follow", "Harder for trackers",
     "Kiv stops known trackers, sees when a name hides another site, asks sites not to sell or "
     "share, and turns off the Windows ad ID while Browse with Kiv is on.",
     "Not a VPN. Kiv cannot erase broker lists or stop a shop's own customer file. First-party "
     "ads inside a page still load."},
    {"friction", "Can't stop you",
     "Stay safe by default. Let this load lets a stuck shop load. Kiv Check still watches fake "
     "links.",
     "Let this load never turns Kiv Check off."},
}};

// Joins number, noun and tail: 1 gives "1 tracker stopped today", 3 gives "3 trackers stopped
// today". The plural only appends an s, so a noun must form its plural that way, and the tail has
// to bring its own leading space.
std::string counted(long long n, std::string_view noun, std::string_view tail) {
    return std::to_string(n) + " " + std::string(noun) + (n == 1 ? "" : "s") + std::string(tail);
}

// Picks one of three states: off when not watching, partial when at least one gap is found, on
// otherwise. `proof` is passed through unchanged.
Json effectiveness(const ScopeFlags& f, const std::string& proof) {
    const std::string mode = voice::mode_label(f.quiet_mode);
    // Tested before the gaps, so when nothing is watching the other flags cannot turn the card
    // into "Partly on".
    if (!f.watching)
        return {{"status", "off"},
                {"label", "Not watching"},
                {"line",
                 "Kiv isn't watching right now. Your browsing still works. Kiv can't step in "
                 "until it's back on."},
                {"detail", "Restart Kiv from the tray if this stays."},
                {"proof", proof}};
    // The order of these tests matters: the first gap found is the one quoted in the main line,
    // while `detail` lists them all. With the browser shield off and a softened site, the line
    // names "Browse with Kiv is off" and the detail holds both, joined by a comma.
    std::vector<std::string> gaps;
    if (!f.lists_healthy) gaps.push_back("Kiv's lists need a refresh");
    if (!f.browser_shield) gaps.push_back("Browse with Kiv is off");
    if (!f.ads_trackers_enabled) gaps.push_back("Stopping trackers is off");
    if (f.softened) gaps.push_back("This site can load for now");
    // One stopped listener is enough, and both being down still adds a single gap.
    if (!f.dns_listening || !f.proxy_listening) gaps.push_back("Kiv's web watch isn't on");
    if (!gaps.empty()) {
        std::string detail;
        for (const std::string& gap : gaps) detail += (detail.empty() ? "" : ", ") + gap;
        return {{"status", "partial"},
                {"label", "Partly on"},
                {"line", "Kiv Check is on in " + mode + " mode. " + gaps.front() +
                             ". some trackers may still get through until that is fixed."},
                {"detail", detail},
                {"proof", proof}};
    }
    return {{"status", "on"},
            {"label", "On"},
            {"line", "Kiv is watching names on this PC. Kiv Check is on in " + mode +
                         " mode. HTTPS stays locked. Kiv still catches the rush on this PC."},
            {"detail", "Kiv's web watch and lists are on."},
            {"proof", proof}};
}

// Reads a count from loosely shaped JSON. A missing key or a value that is not a number gives 0,
// so an absent count simply drops out of the proof line.
long long whole(const Json& map, std::string_view key) {
    const Json* value = find_member(map, key);
    return value != nullptr && value->is_number() ? value->get<long long>() : 0;
}

}  // namespace

ScopeMemory scope_memory() {
    ScopeMemory memory;
    // Asks for up to three patterns. When the snapshot is not ok, `patterns` keeps the default
    // from ScopeMemory, so the card still has its usual keys.
    if (const Result<sense::PatternView> view = sense::snapshot(3); view.ok())
        memory.patterns = view.value.to_json();
    return memory;
}

Json build_scope(const ScopeFlags& f, const ScopeMemory& memory, double now) {
    const bool w = f.watching;
    const bool t = f.ads_trackers_enabled;
    const bool m = f.malware_enabled;
    // Anything but an object is replaced by an empty one. The card's `growth` and `patterns` are
    // therefore objects for whoever reads them, and the counts looked up below become 0.
    const Json growth = memory.growth.is_object() ? memory.growth : Json::object();
    const Json patterns = memory.patterns.is_object() ? memory.patterns : Json::object();

    std::vector<std::string> counts;
    // The row order is the order of the proof line. Each entry is a count, then the singular noun
    // and the tail for `counted`.
    const std::pair<long long, std::pair<std::string_view, std::string_view>> rows[] = {
        {f.tracker_today, {"tracker", " stopped today"}},
        {f.slip_blocked, {"hidden tracker", " caught"}},
        {f.held_week, {"Kiv Check", " this week"}},
        {whole(growth, "hosts_known"), {"past attack", " remembered"}},
        {whole(patterns, "shapes_known"), {"attack pattern", " watched"}},
    };
    // Zero counts are left out: 2 trackers today, 0 hidden trackers and 1 check this week read "2
    // trackers stopped today, 1 Kiv Check this week".
    for (const auto& [n, words] : rows)
        if (n != 0) counts.push_back(counted(n, words.first, words.second));
    std::string proof;
    for (const std::string& count : counts) proof += (proof.empty() ? "" : ", ") + count;
    // Reached only when all counts were zero. The wording then depends on `watching`, so an idle
    // card does not claim that Kiv is on guard.
    if (proof.empty())
        proof = w ? "Nothing to show yet. Kiv is still watching."
                  : "Could not see trackers. Kiv is not watching yet.";

    Json how = Json::array();
    for (const auto& [title, detail] : HOW_IT_WORKS)
        how.push_back({{"title", title}, {"detail", detail}});
    Json trust = Json::array();
    for (const Row& row : TRUST_ROWS)
        trust.push_back(
            {{"id", row.id}, {"sense", row.sense}, {"does", row.does}, {"limit", row.limit}});
    Json capabilities = Json::object();
    // Rows tied to `w` go false as soon as watching stops, and the tracker and malware rows also
    // need their own list switch. `browser_shield` follows its flag alone. The constant false rows
    // tell the reader of the card what Kiv does not do.
    const std::pair<const char*, bool> flags[] = {
        {"kiv_check", w},
        {"quiet_trackers", t && w},
        {"malware_block", m && w},
        {"device_glance", true},
        {"browser_shield", f.browser_shield},
        {"slip_catch", w && t},
        {"site_attack", m && w},
        {"grows_from_attacks", true},
        {"watches_new_patterns", w},
        {"reputation_no_free_pass", true},
        {"cuts_miner_phone_home", w},
        {"wire_quiet", w},
        {"wire_pair", w},
        {"foresee_functions", true},
        {"antivirus", false},
        {"https_mitm", false},
        {"pc_clear_path", w},
        {"cancel_bank", false},
        {"phone_scams", false},
        {"erase_broker_lists", false},
    };
    for (const auto& [name, value] : flags) capabilities[name] = value;
    return {{"headline", HEADLINE},
            {"how_it_works", how},
            {"trust_rows", trust},
            {"effectiveness", effectiveness(f, proof)},
            {"growth", growth},
            {"patterns", patterns},
            {"quiet_mode", f.quiet_mode},
            {"quiet_mode_label", voice::mode_label(f.quiet_mode)},
            {"watching", w},
            {"capabilities", capabilities},
            {"honest_summary", HONEST_SUMMARY},
            {"checked_at", static_cast<long long>(std::floor(now))}};
}

// Starts from the health snapshot and the caller's own counts, then overlays what each part
// reports. A null part is skipped, which leaves the ScopeFlags defaults in place.
ScopeFlags flags_from_runtime(const ScopeRuntime& runtime) {
    const trackers::HealthSnapshot health = trackers::snapshot();
    // Designated initialisers must follow the order in which ScopeFlags declares its members.
    // Fields not named here keep their defaults, such as `slip_blocked` at 0.
    ScopeFlags flags{.quiet_mode = runtime.quiet_mode,
                     .watching = health.watching,
                     .dns_listening = health.dns_listening,
                     .proxy_listening = health.proxy_listening,
                     .held_week = runtime.held_week,
                     .tracker_today = runtime.tracker_today};
    // Without a list manager the lists count as healthy and both list switches as on, because
    // those are the defaults.
    if (runtime.lists != nullptr) {
        flags.lists_healthy = runtime.lists->lists_healthy();
        const trackers::BlocklistStats stats = runtime.lists->get_stats();
        flags.ads_trackers_enabled = stats.ads_trackers_enabled;
        flags.malware_enabled = stats.malware_c2_enabled;
    }
    flags.browser_shield = runtime.browser_enabled.value_or(true);
    // Two counters are added into one: 3 from the proxy and 4 from the DNS server show as "7
    // hidden trackers caught". The DNS figures arrive as JSON, hence `whole`.
    if (runtime.proxy != nullptr) flags.slip_blocked += runtime.proxy->get_stats().slip_blocked;
    if (runtime.dns != nullptr)
        flags.slip_blocked += whole(runtime.dns->get_stats(), "slip_blocked");
    flags.softened = trackers::is_softened();
    return flags;
}

Json snapshot_from_runtime(const ScopeRuntime& runtime) {
    return build_scope(flags_from_runtime(runtime), scope_memory(), kiv::now());
}

}  // namespace kiv::check
