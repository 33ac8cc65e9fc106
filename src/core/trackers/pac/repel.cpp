/*
 * Collects the hosts the PAC script sends to the proxy from two sources: tails worked out afresh
 * from the package and the lists, and live hosts kept in one guarded list. starve feeds that list
 * through note_fire and passes the hosts it cuts off to the remember callback and the package.
 * fire_hosts and pac_fire read the list back through hosts_after, which also purges lapsed
 * entries. Names lose their empty labels before they are compared, so duplicates are found on one
 * spelling. bind has to come before starve, or the hosts are not remembered.
 */
#include "core/trackers/pac/repel.h"

#include <algorithm>
#include <set>

#include "common/clock.h"
#include "common/guarded.h"
#include "common/hook.h"
#include "common/host_name.h"
#include "common/public_suffix.h"
#include "common/text.h"
#include "core/trackers/lists/blocklist_manager.h"
#include "core/trackers/verdict/comfort.h"
#include "core/trackers/verdict/host_match.h"
#include "core/trackers/verdict/login_hosts.h"
#include "core/trackers/verdict/net_intelligence.h"

namespace kiv::trackers::repel {
namespace {

constexpr const char* LOGGER = "repel";

struct LiveFire {
    std::string host;
    std::optional<double> until;  // Unix seconds; none: no end
};

struct FireState {
    RememberFn remember;
    std::vector<LiveFire> live;  // oldest first
};

Guarded<FireState>& fire() {
    static Guarded<FireState> state;
    return state;
}

// Keeps eased hosts, login hosts and names without a dot out of the fire. It is asked both when a
// host is noted and when the list is read, so a host eased later drops out of the results although
// its entry stays in the list.
bool skipped(std::string_view host) {
    if (host.empty() || host.find('.') == std::string_view::npos) return true;
    // A failing test counts as "no": the host is starved.
    const auto eased = [&] { return trackers::is_host_eased(host); };
    if (hook::attempt({LOGGER, "Ease test", host}, eased, false)) return true;
    return hook::attempt(
        {LOGGER, "login test", host}, [&] { return is_login_host(host); }, false);
}

bool watch_direct(std::string_view host) {
    return host.empty() || is_fixed_name(host, WATCH_DIRECT) || is_host_under(host, MEDIA_CDN_APEX);
}

// The end itself counts as past: a lifetime of 0 makes until equal to now, so such an entry is
// lapsed at once.
bool lapsed(const LiveFire& entry, double at) { return entry.until && *entry.until <= at; }

// The later of two ends, none being the latest.
std::optional<double> later(std::optional<double> a, std::optional<double> b) {
    if (!a || !b) return std::nullopt;
    return std::max(*a, *b);
}

// The tails given, then the live fire hosts oldest first; repeats, skipped and lapsed hosts
// left out.
std::vector<std::string> hosts_after(const std::vector<std::string>& tails) {
    // The names are copied under the lock and tested after it is released, so the ease and login
    // checks do not run while the list is held.
    std::vector<std::string> live;
    fire().with([&](FireState& state) {
        const double at = now();
        std::erase_if(state.live, [at](const LiveFire& entry) { return lapsed(entry, at); });
        for (const LiveFire& entry : state.live) live.push_back(entry.host);
    });
    std::vector<std::string> out;
    std::set<std::string> seen;
    const auto take = [&](const std::string& host) {
        std::string name = without_empty_labels(host);
        if (skipped(name) || !seen.insert(name).second) return;
        out.push_back(std::move(name));
    };
    for (const std::string& tail : tails) take(tail);
    for (const std::string& host : live) take(host);
    return out;
}

}  // namespace

void bind(RememberFn remember) {
    remember = hook::guarded(LOGGER, "cloak memory", std::move(remember));
    fire().lock()->remember = std::move(remember);
}

void reset() {
    fire().with([](FireState& state) {
        state.remember = nullptr;
        state.live.clear();
    });
}

std::vector<std::string> fire_tails(const BlocklistManager* manager) {
    std::set<std::string> tails;
    if (NetIntelligence* package = net_intelligence()) {
        // No extra tails from a failing package.
        hook::attempt({LOGGER, "The package's tails"}, [&] {
            for (const std::string& tail : package->track_tails()) {
                std::string name = without_empty_labels(tail);
                if (!name.empty()) tails.insert(std::move(name));
            }
        });
    }
    // When the package alone fills MAX_TAILS the lists are not walked at all; otherwise the
    // callback returns true at the cap to end the walk.
    if (manager != nullptr && tails.size() < MAX_TAILS) {
        // A walk that fails keeps what it collected.
        hook::attempt({LOGGER, "The tracker walk"}, [&] {
            manager->walk_tracker_hosts([&](std::string_view listed) {
                const std::string host = without_empty_labels(listed);
                if (host.find('.') == std::string::npos || watch_direct(host)) return false;
                // A host that is a public suffix itself is never a tail: it would send every
                // site under it to the proxy.
                const std::string_view site = registrable_domain(host, SuffixRules::all);
                if (site.empty()) return false;
                // A listed a.b.example.com becomes example.com, so many hosts of one site share
                // one tail, while a.b.google.com stays whole because its site is in BRAND_APEX.
                tails.insert(is_fixed_name(site, BRAND_APEX) ? host : std::string(site));
                return tails.size() >= MAX_TAILS;
            });
        });
    }
    return {tails.begin(), tails.end()};
}

void note_fire(std::string_view host, std::optional<double> lifetime_seconds) {
    const std::string name = without_empty_labels(host);
    if (skipped(name)) return;
    auto state = fire().lock();
    const double at = now();
    std::optional<double> until;
    // A negative lifetime is raised to 0, so the end never lies before the moment of noting.
    if (lifetime_seconds) until = at + std::max(0.0, *lifetime_seconds);
    auto& live = state->live;
    const auto known = std::find_if(live.begin(), live.end(),
                                    [&](const LiveFire& entry) { return entry.host == name; });
    if (known != live.end()) {
        // A lapsed entry lends no time to the new one. Against a live entry ending at 160, a new
        // end of 130 loses and 160 is kept; having no end beats both.
        if (!lapsed(*known, at)) until = later(until, known->until);
        // Erasing and appending again keeps the list ordered by the latest note, so the cap below
        // drops the hosts noted longest ago.
        live.erase(known);
    }
    live.push_back({name, until});
    if (live.size() > LIVE_CAP)
        live.erase(live.begin(),
                   live.begin() + static_cast<std::ptrdiff_t>(live.size() - LIVE_CAP));
}

std::vector<std::string> fire_hosts(const BlocklistManager* manager) {
    return hosts_after(fire_tails(manager));
}

PacFire pac_fire(const BlocklistManager* manager) {
    // One walk of the lists per build: the extras are read against the same tails.
    const std::vector<std::string> tails = fire_tails(manager);
    PacFire fire_lists;
    std::set<std::string, std::less<>> tail_set;
    for (const std::string& tail : tails) {
        if (!is_pac_safe(tail) || skipped(tail)) continue;
        fire_lists.tails.push_back(tail);
        tail_set.insert(tail);
    }
    // hosts_after gives the tails back as well, so in_set drops them here together with the live
    // hosts a tail already covers.
    for (const std::string& host : hosts_after(tails)) {
        if (!is_pac_safe(host) || in_set(host, tail_set)) continue;
        fire_lists.extras.push_back(host);
    }
    return fire_lists;
}

std::vector<std::string> starve(const std::vector<std::string>& hosts, std::string_view category,
                                std::optional<double> lifetime_seconds) {
    std::string word = to_lower_ascii(trim_view(category));
    if (word.empty()) word = "tracker";
    // Copied out so that the lock is free again when note_fire takes it and while the callback
    // runs.
    const RememberFn remember = fire().with([](FireState& state) { return state.remember; });
    std::vector<std::string> starved;
    for (const std::string& host : hosts) {
        std::string name = without_empty_labels(host);
        if (skipped(name) || std::find(starved.begin(), starved.end(), name) != starved.end())
            continue;
        note_fire(name, lifetime_seconds);
        if (remember) remember(name, word, lifetime_seconds);
        starved.push_back(std::move(name));
    }
    if (!starved.empty()) {
        if (NetIntelligence* package = net_intelligence()) {
            // The package's answer is not used.
            hook::attempt({LOGGER, "The package's note"}, [&] { package->also(starved); });
        }
    }
    return starved;
}

}  // namespace kiv::trackers::repel
