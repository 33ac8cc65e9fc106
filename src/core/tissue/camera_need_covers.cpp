// The site covers the sensor-need side makes and lifts itself, and the feed row of a cover.
#include <algorithm>

#include "common/clock.h"
#include "common/hook.h"
#include "core/persist/app_state.h"
#include "core/tissue/camera_need.h"
#include "core/tissue/upper_peers.h"
#include "core/tissue/watch_preference.h"
#include "core/voice/kiv_voice_card.h"

namespace kiv::tissue {
namespace {

constexpr std::string_view LOGGER = "camera_need";
// The most characters of an error text that a removal passes on.
constexpr std::size_t ERROR_MOST = 120;

bool dotted(std::string_view host) { return host.find('.') != std::string_view::npos; }

HideResult skipped(std::string_view reason) {
    return {.skipped = true, .reason = std::string(reason)};
}

// The owned set lives in the state file: a pause still pending after a restart must find the
// cover it made, or that cover would stay for good.
std::vector<std::string> owned_of(const Json& stored) {
    std::vector<std::string> hosts;
    // A missing or malformed set reads as empty, so nothing counts as owned.
    if (!stored.is_array()) return hosts;
    for (const Json& host : stored)
        if (host.is_string()) hosts.push_back(host.get<std::string>());
    return hosts;
}

// Compares exactly, so the host must already be in the form device_site_key gives, as it was
// stored.
bool is_owned(const std::string& host) {
    const std::vector<std::string> hosts =
        owned_of(persist::get(persist::state::DEVICE_OWNED_HIDES));
    return std::find(hosts.begin(), hosts.end(), host) != hosts.end();
}

// Adds or takes away the host; true when it was in the set before.
bool set_owned(const std::string& host, bool owned) {
    bool was = false;
    // The set is read and changed inside one update, from the document handed in, so the edit does
    // not rest on an earlier read. `was` is filled in by the same callback.
    persist::update_state([&](const Json& document) {
        const Json* stored = persist::member(document, persist::state::DEVICE_OWNED_HIDES);
        std::vector<std::string> hosts = owned_of(stored != nullptr ? *stored : Json());
        const auto at = std::find(hosts.begin(), hosts.end(), host);
        was = at != hosts.end();
        // Adding a host already present, or taking away an absent one, returns an empty update, so
        // the set never gains a duplicate here.
        if (was == owned) return Json::object();
        if (owned)
            hosts.push_back(host);
        else
            hosts.erase(at);
        return persist::StateUpdates().set(persist::state::DEVICE_OWNED_HIDES, Json(hosts)).json();
    });
    return was;
}

HideResult removed(std::string_view host) {
    const SiteHideChange change = hook::attempt(
        {LOGGER, "Removing the site hide", host}, [&] { return remove_hide(host, false); },
        SiteHideChange{.error = "Could not remove the site hide"});
    // Browser settings need a new pass only when a hide really went.
    if (change.ok) apply_soft_later();
    return {.ok = change.ok, .error = change.error.substr(0, ERROR_MOST)};
}

}  // namespace

Json soft_hide_for_need(std::string_view host) {
    const HideResult hide = hard_deny_for_host(host);
    Json out = {{"ok", hide.ok}};
    if (hide.skipped) out["skipped"] = true;
    if (!hide.reason.empty()) out["reason"] = hide.reason;
    if (!hide.error.empty()) out["error"] = hide.error;
    // hard_deny_for_host sets this flag only once it has got as far as add_hide, so a skipped
    // result carries none of these three fields.
    if (hide.hard_deny) {
        out["owned"] = hide.owned;
        out["hard_deny"] = true;
        out["critical"] = hide.critical;
    }
    return out;
}

// The tests run in a fixed order and the first that fits names the skip: with the preference off,
// a known call host still reports "pref_off".
HideResult hard_deny_for_host(std::string_view given) {
    const std::string host = device_site_key(given);
    // "no_host" goes into `error`, while the other skips use `reason`. soft_hide_for_need passes
    // the two on under separate keys.
    if (host.empty() || !dotted(host)) return {.skipped = true, .error = "no_host"};
    if (!get_watch_preference().hide_sensors_on_check) return skipped("pref_off");
    if (is_known_call_host(host)) return skipped("known_call");
    // A failed ease check counts as not eased, so the hide goes ahead.
    if (hook::attempt(
            {LOGGER, "The ease check", host}, [&] { return upper_peers()->host_eased(host); },
            false))
        return skipped("eased");
    const SiteHideChange added =
        add_hide({.host = host, .camera = true, .mic = true, .location = true, .apply_now = false});
    if (added.ok) {
        // Its callers open pauses and answer sensor uses: the writes go to the covers' thread.
        apply_soft_later();
        // Recorded only after the hide was added, so a failed add leaves no claim that
        // clear_owned_hide would act on.
        set_owned(host, true);
    }
    return {.ok = added.ok,
            .error = added.error,
            .owned = added.ok,
            .hard_deny = true,
            .critical = true};
}

HideResult clear_owned_hide(std::string_view given) {
    const std::string host = device_site_key(given);
    if (host.empty()) return {.skipped = true};
    // The plain read spares a state update in the usual not-owned case. set_owned then answers
    // again, so if another caller took the host away in between, this one stops and removes
    // nothing.
    if (!is_owned(host) || !set_owned(host, false)) return skipped("not_owned");
    return removed(host);
}

HideResult ease_unhide(std::string_view given) {
    const std::string host = device_site_key(given);
    if (host.empty()) return {.skipped = true};
    // Ownership ends even when no hide is found, so no later clear_owned_hide acts on a host the
    // person let through.
    set_owned(host, false);
    const std::optional<SiteHide> hide = hide_for_site(host);
    if (!hide) return {.ok = true, .skipped = true, .reason = "not_hidden"};
    // The cover found may be stored under a different host than the one asked for, so it is
    // removed by its own.
    return removed(hide->host.empty() ? host : hide->host);
}

void note_feed_hide(std::string_view given, std::string_view plain) {
    const std::string host = device_site_key(given);
    if (host.empty()) return;
    const std::string line = plain.empty() ? voice::sensors_hidden_line() : std::string(plain);
    const Json row = {{"line", line},   {"surface", "device"},   {"outcome", "hid"},
                      {"domain", host}, {"category", "sensors"}, {"at", kiv::now()}};
    // A failure to store the row is caught here and does not reach the caller.
    hook::attempt({LOGGER, "The feed row of a hide", host}, [&] {
        persist::update_state([&](const Json& document) {
            const Json* stored = persist::member(document, persist::state::FEED_HIGHLIGHTS);
            // The new row starts the array and the stored ones follow, so the trim below cuts from
            // the far end and never drops the new row.
            Json rows = Json::array({row});
            if (stored != nullptr && stored->is_array())
                rows.insert(rows.end(), stored->begin(), stored->end());
            if (rows.size() > persist::FEED_HIGHLIGHTS_KEEP)
                rows.erase(rows.begin() + persist::FEED_HIGHLIGHTS_KEEP, rows.end());
            // Both values go in one update, so the last feed line matches the first highlight.
            return persist::StateUpdates()
                .set(persist::state::FEED_HIGHLIGHTS, std::move(rows))
                .set(persist::state::LAST_FEED_LINE, line)
                .json();
        });
    });
}

}  // namespace kiv::tissue
