/*
 * Finds the pending pause a question is about and flattens it into HoldFacts. pending_hold chooses
 * the pause; gather_hold_facts copies its texts and lists under fixed caps, then adds the stored
 * public look, the screen look and a route glance. Steps inside the gathering depend on each
 * other: the clipboard shape and the remote flag are derived from fields filled earlier.
 * Exceptions caught from the pause listing and the route glance are logged at debug level and do
 * not fail the ask.
 */
#include "core/act/ask_kiv/hold_facts.h"

#include <algorithm>

#include "common/host_name.h"
#include "common/logging.h"
#include "common/text.h"
#include "core/act/ask_kiv/public_look.h"
#include "core/moment/pause/pending_pauses.h"
#include "core/net/fetch_url.h"
#include "core/trackers/dns/dns_look.h"

namespace kiv::act::ask_kiv {
namespace {

auto log() { return kiv::log::get("ask_kiv.facts"); }

constexpr std::size_t HOST_MAX = 253;

std::string cut(std::string_view text, std::size_t count) { return utf8_prefix(text, count); }

// Takes the list by value, so a caller can move its own list in or pass the pause's, which is
// copied and left unchanged.
std::vector<std::string> cut_list(std::vector<std::string> items, std::size_t count) {
    if (items.size() > count) items.resize(count);
    return items;
}

// A held reason as one text: its rail, reason and kind, the words the rules look for.
std::string event_text(const moment::WinningEvent& event) {
    std::string text;
    for (const std::string* part : {&event.rail, &event.reason, &event.kind}) {
        // Empty parts are skipped so no stray space appears: rail "wire", no reason and kind
        // "money" give "wire money".
        if (part->empty()) continue;
        if (!text.empty()) text += ' ';
        text += *part;
    }
    return text;
}

// New items go to the front because the cap cuts from the back: on a full list the last entry
// falls off, not the new one. An item already present keeps its place.
void put_front_once(std::vector<std::string>& items, const std::string& item) {
    if (std::find(items.begin(), items.end(), item) == items.end())
        items.insert(items.begin(), item);
    if (items.size() > 12) items.resize(12);
}

// Rails are tried before signals. A rail must start with "clipboard" and is kept whole, while a
// signal may hold "clipboard" or "otp" anywhere and is kept up to its first colon, so "otp:six
// digits" gives "otp". Reads the capped lists, so those must be filled first.
std::string clipboard_shape(const HoldFacts& facts) {
    for (const std::string& rail : facts.rails) {
        const std::string lower = to_lower_ascii(rail);
        if (lower.starts_with("clipboard")) return cut(lower, 80);
    }
    for (const std::string& signal : facts.moment_signals) {
        const std::string lower = to_lower_ascii(signal);
        if (lower.find("clipboard") == std::string::npos && lower.find("otp") == std::string::npos)
            continue;
        return cut(lower.substr(0, lower.find(':')), 80);
    }
    return {};
}

// The hold's own reach comes first, then that of the legit card; the kiv_check card is read only
// when there is no legit card. Any other depth word is brought down to name, so later code meets
// just three values.
std::string reach_depth_of(const moment::MoneyPause& hold) {
    std::optional<sense::ReachCopy> reach = hold.reach;
    if (!reach) {
        const std::optional<check::CheckCard>& card = hold.legit ? hold.legit : hold.kiv_check;
        if (card) reach = card->reach;
    }
    const std::string depth = reach ? reach->depth : std::string(DEPTH_NAME);
    if (depth == DEPTH_PUBLIC_PAGE || depth == DEPTH_COULD_NOT_SEE) return depth;
    return std::string(DEPTH_NAME);
}

// A pause with no status counts as pending.
bool pending_status(const moment::MoneyPause& pause) {
    return pause.status.empty() || pause.status == "pending";
}

}  // namespace

std::string normalize_host(std::string_view text) {
    std::string host = kiv::normalize_host(text);
    // The host is taken out of an address only when it parses cleanly; otherwise the text stays as
    // the first pass left it. The "www" label is dropped last, once a bare host is in hand.
    if (host.find("://") != std::string::npos) {
        const net::FetchUrl url = net::read_fetch_url(host);
        if (url.error.empty() && !url.host.empty()) host = kiv::normalize_host(url.host);
    }
    return cut(strip_www(host), HOST_MAX);
}

std::optional<moment::MoneyPause> pending_hold(std::string_view asked_host) {
    const std::string asked = normalize_host(asked_host);
    std::vector<moment::MoneyPause> pending;
    try {
        pending = moment::list_pending();
    } catch (const std::exception& e) {
        log()->debug("The pending pauses could not be read: {}", e.what());
        // A store that cannot be read gives the same result as nothing held.
        return std::nullopt;
    }
    // Points into the pending list, which must not change until the copy is returned.
    const moment::MoneyPause* picked = nullptr;
    for (const moment::MoneyPause& pause : pending) {
        if (!pending_status(pause)) continue;
        if (!asked.empty() && normalize_host(pause.domain) != asked) continue;
        picked = &pause;
        break;
    }
    // Only a question about no site in particular may fall back on whatever is held; a site
    // asked about never takes another site's hold.
    if (picked == nullptr && asked.empty() && !pending.empty()) picked = &pending.front();
    if (picked == nullptr) return std::nullopt;
    // Reads the pause again by id to get its current state; if it is gone by then, the listed copy
    // is used.
    if (auto live = moment::get_pending(picked->id)) return live;
    return *picked;
}

HoldFacts gather_hold_facts(std::string_view asked_host, std::string_view note,
                            const std::optional<moment::MoneyPause>& hold) {
    HoldFacts facts;
    facts.host = normalize_host(asked_host);
    facts.plain = cut(trim(note), 200);
    // Without a hold only the host and the note are set, and the route stays unset.
    if (!hold) {
        facts.display_host = facts.host;
        return facts;
    }
    const moment::MoneyPause& pause = *hold;
    facts.has_hold = true;
    if (facts.host.empty())
        facts.host = normalize_host(!pause.domain.empty() ? pause.domain : pause.ascii_host);
    facts.display_host =
        cut(!pause.display_host.empty() ? pause.display_host : facts.host, HOST_MAX);
    // The caller's note wins. Otherwise the first text that is not blank is used, in the order
    // plain, check line, reason.
    if (facts.plain.empty()) {
        for (const std::string* text : {&pause.plain, &pause.check_line, &pause.reason}) {
            if (!trim_view(*text).empty()) {
                facts.plain = cut(trim(*text), 200);
                break;
            }
        }
    }
    facts.check_surface = cut(to_lower_ascii(pause.check_surface), 40);
    facts.check_line = cut(pause.check_line, 200);
    facts.reason = cut(pause.reason, 120);
    facts.script_id = cut(pause.script_id, 80);
    for (const moment::WinningEvent& event : pause.why_held)
        facts.why_held.push_back(event_text(event));
    facts.why_held = cut_list(std::move(facts.why_held), 12);
    facts.rails = cut_list(pause.rails, 12);
    facts.moment_signals = cut_list(pause.moment_signals, 14);
    facts.scam_why = cut(trim(pause.details.scam_why), 200);
    // Either flag marks a scam kit. The scam text is put in after "kit_warn" and so lands ahead of
    // it. A script id or a specific reason already on the hold is kept; only an empty or bare
    // "kit_warn" reason is replaced.
    if (pause.kit_warn || pause.details.kit_warn) {
        put_front_once(facts.why_held, "kit_warn");
        if (!facts.scam_why.empty()) put_front_once(facts.why_held, facts.scam_why);
        if (facts.script_id.empty()) facts.script_id = "kit_warn";
        if (facts.reason.empty() || facts.reason == "kit_warn")
            facts.reason = facts.scam_why.empty() ? "kit_warn" : cut(facts.scam_why, 120);
    }
    facts.clipboard_shape = clipboard_shape(facts);
    std::string rails_text;
    for (const std::string& rail : facts.rails)
        rails_text += (rails_text.empty() ? "" : " ") + rail;
    // Looks at the rails and the reason only, after the kit step may have rewritten the reason. A
    // remote word found just in a signal does not set the flag.
    facts.remote = to_lower_ascii(rails_text).find("remote") != std::string::npos ||
                   to_lower_ascii(facts.reason).find("remote") != std::string::npos;
    facts.reach_depth = reach_depth_of(pause);
    // A stored public look is taken over the depth the hold carried, so the markers and the depth
    // come from the same look.
    if (const std::optional<StoredLook> look = stored_public_look(pause.id)) {
        facts.public_markers = look->markers;
        facts.reach_depth = look->depth;
    }
    // A screen look that writes out as empty JSON carries no facts and is treated as none.
    if (pause.screen_look && !pause.screen_look->to_json().empty())
        facts.screen_markers = pause.screen_look;
    try {
        facts.route = look_route(trackers::dns_look::peek(facts.host).ip);
    } catch (const std::exception& e) {
        log()->debug("The route glance failed: {}", e.what());
        // A failed glance still sets the route, to a default one marked ok.
        facts.route = RouteGlance{.ok = true};
    }
    return facts;
}

}  // namespace kiv::act::ask_kiv
