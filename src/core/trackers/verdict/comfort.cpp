/*
 * Keeps the time windows in which hosts are let through, and a list of hosts to keep letting
 * through, in four keys of the state file. Questions go through read(), which answers from a copy
 * in memory and compares end times with the current time, so windows run out without a timer.
 * Changes go through change_state(), which saves and then replaces the copy. The public functions
 * that change something have the PAC rebuilt afterwards, so that it is built from the new state.
 */
#include "core/trackers/verdict/comfort.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "common/clock.h"
#include "common/guarded.h"
#include "common/hook.h"
#include "common/host_name.h"
#include "common/public_suffix.h"
#include "common/site_apex.h"
#include "common/text.h"
#include "core/persist/app_state.h"
#include "core/tissue/camera_need.h"
#include "core/trackers/pac/allow_through.h"
#include "core/trackers/protection/browser_protection.h"
#include "core/trackers/protection/https_stop.h"
#include "core/trackers/upper_peers.h"

namespace kiv::trackers {
namespace {

constexpr const char* LOGGER = "comfort";

constexpr std::string_view SOFTENED_MESSAGE = "This page can load. Kiv still watches fake links.";
constexpr std::string_view IDLE_MESSAGE =
    "If a page gets stuck, Kiv lets it through. Kiv still watches fake links.";

using Windows = std::map<std::string, double, std::less<>>;

// The four keys as read, after the reading rules: names in normal form, entries without a
// number or a name skipped, public suffixes left out. Expired windows are kept, as stored.
struct Stored {
    // End times in seconds on the clock of now(), by normal-form name. The map's std::less<> lets
    // suffix_open() look up a string_view without building a string.
    Windows windows;
    // 0 means no global window.
    double softened_until = 0;
    std::string reason;
    std::vector<std::string> never_starve;
};

// The view is copied into a string because the NormalHost it comes from is a temporary.
std::string normal(std::string_view host) { return std::string(NormalHost(host).view()); }

// A window also covers the names beneath it, so one on a public suffix such as "co.uk" would let
// through every site there. Names are checked with this both when read and when written.
bool easeable(std::string_view name) {
    return !name.empty() && !is_public_suffix(name, SuffixRules::all);
}

// A missing key or one that is no object gives an empty map. If two stored names have the same
// normal form, the one read later wins.
Windows read_windows(const Json* value) {
    Windows out;
    if (value == nullptr || !value->is_object()) return out;
    for (const auto& [raw, end] : value->items()) {
        if (!end.is_number()) continue;
        const std::string name = normal(raw);
        if (easeable(name)) out[name] = end.get<double>();
    }
    return out;
}

// Keeps the stored order and drops repeats, the first one staying.
std::vector<std::string> read_names(const Json* value) {
    std::vector<std::string> out;
    if (value == nullptr || !value->is_array()) return out;
    for (const Json& item : *value) {
        if (!item.is_string()) continue;
        const std::string name = normal(item.get<std::string>());
        if (easeable(name) && std::find(out.begin(), out.end(), name) == out.end())
            out.push_back(name);
    }
    return out;
}

// A key that is missing or of the wrong type leaves its field at the default, so one damaged key
// does not cost the other three.
Stored read_stored(const Json& document) {
    Stored s;
    s.windows = read_windows(persist::member(document, persist::state::COMFORT_EASED_HOSTS));
    const Json* until = persist::member(document, persist::state::COMFORT_SOFTENED_UNTIL);
    if (until != nullptr && until->is_number()) s.softened_until = until->get<double>();
    const Json* reason = persist::member(document, persist::state::COMFORT_SOFTENED_REASON);
    if (reason != nullptr && reason->is_string()) s.reason = reason->get<std::string>();
    s.never_starve = read_names(persist::member(document, persist::state::COMFORT_NEVER_STARVE));
    return s;
}

// The copy every question reads. Loaded once from the state file; after that only the changes
// below replace it, each with the document its save wrote.
struct Copy {
    // Tells a state that was read and found empty from one not read yet.
    bool loaded = false;
    Stored stored;
};

Guarded<Copy>& copy() {
    static Guarded<Copy> instance;
    return instance;
}

// `c` comes from copy(), held.
const Stored& loaded(Copy& c) {
    // The first question loads the file while the copy is held, so two threads asking at once do
    // not both load it.
    if (!c.loaded) {
        c.stored = read_stored(persist::load_state());
        c.loaded = true;
    }
    return c.stored;
}

// The time is taken once for each question, so all its comparisons use the same moment. The plain
// auto returns by value, so a reader that hands back a member of the copy gives the caller its
// own.
template <class Read>
auto read(Read&& reader) {
    return copy().with([&](Copy& c) { return reader(loaded(c), now()); });
}

void publish(const Json& document) {
    // Parsed before the copy is held, which keeps the wait for readers short.
    Stored next = read_stored(document);
    copy().with([&](Copy& c) {
        c.stored = std::move(next);
        // A change made before the first question must also mark the copy as loaded, or that
        // question would read the file again and lose what a failed write left only in memory.
        c.loaded = true;
    });
}

// Serialises the changes, so the copy is replaced in the order the saves landed.
std::mutex& change_mutex() {
    static std::mutex mutex;
    return mutex;
}

// One locked update of the state file with the keys `change` gives for the current document;
// the copy then holds what was to be saved, also when the write failed (the state file logs
// that).
void change_state(const std::function<Json(const Stored&)>& change) {
    // Held over both the save and the publish. Otherwise two threads could save as A, B and
    // publish as B, A, leaving the copy at A. The mutex is not recursive, so a change function
    // must not start another change.
    std::lock_guard lock(change_mutex());
    const persist::StateSave saved =
        persist::update_state([&](const Json& document) { return change(read_stored(document)); });
    publish(saved.document);
}

// The end itself is outside the window: one ending at 100 is closed at 100.
bool open(double end, double at) { return end > at; }

Windows open_windows(const Windows& windows, double at) {
    Windows out;
    for (const auto& [name, end] : windows) {
        if (open(end, at)) out.emplace(name, end);
    }
    return out;
}

Json windows_json(const Windows& windows) {
    Json out = Json::object();
    for (const auto& [name, end] : windows) out[name] = end;
    return out;
}

// No value and 0 both mean the default length, and a negative one is raised to the minimum.
// Clamping in 64 bits before the cast keeps a huge request from wrapping to a small or negative
// int.
int window_minutes(std::optional<std::int64_t> minutes) {
    const std::int64_t asked =
        minutes.value_or(0) == 0 ? DEFAULT_RECOVERY_MINUTES : minutes.value_or(0);
    return static_cast<int>(std::clamp<std::int64_t>(asked, EASE_MINUTES_MIN, EASE_MINUTES_MAX));
}

std::string reason_word(std::string_view reason, std::string_view fallback) {
    return utf8_prefix(reason.empty() ? fallback : reason, EASE_REASON_MAX);
}

// With a window on example.com, a.example.com is found once the walk reaches that suffix. An
// expired entry answers false, so a closed window on the longer name does not hide an open one on
// its parent.
bool suffix_open(const Stored& s, std::string_view name, double at) {
    return for_each_suffix(name, [&](std::string_view suffix) {
        const auto it = s.windows.find(suffix);
        return it != s.windows.end() && open(it->second, at);
    });
}

bool listed(const std::vector<std::string>& names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// True while the global window or any host window is open. The never-starve list plays no part.
bool softened_at(const Stored& s, double at) {
    if (s.softened_until > at) return true;
    return std::any_of(s.windows.begin(), s.windows.end(),
                       [at](const auto& entry) { return open(entry.second, at); });
}

// The latest end counts, rounded down: softened_until 1000 and a window ending at 1600.5 give 600
// at time 1000.2. In its last second a window gives 0 while softened_at() is still true.
std::int64_t remaining_at(const Stored& s, double at) {
    double latest = s.softened_until;
    for (const auto& [name, end] : s.windows) {
        if (open(end, at)) latest = std::max(latest, end);
    }
    return latest <= at ? 0 : static_cast<std::int64_t>(std::floor(latest - at));
}

// Works from one state and one time, so the flag, the seconds and the host list agree. Separate
// calls to the public questions could fall on either side of a change or an expiry.
EaseStatus status_of(const Stored& s, double at) {
    EaseStatus out;
    out.softened = softened_at(s, at);
    out.remaining_seconds = out.softened ? remaining_at(s, at) : 0;
    out.reason = s.reason;
    for (const auto& [name, end] : s.windows) {
        if (open(end, at)) out.eased_hosts.push_back(name);
    }
    out.never_starve = s.never_starve;
    out.message = std::string(out.softened ? SOFTENED_MESSAGE : IDLE_MESSAGE);
    return out;
}

// Browsers see a change at once only through a new PAC. A failure there is only logged.
void after_change() {
    hook::attempt({LOGGER, "PAC rebuild after an Ease change"}, [] { rebuild_served_pac(); });
}

// The pause question's cached answers predate the change: the host's family (every host when
// empty) is asked afresh.
void flush_pause_verdicts(std::string_view host = {}) {
    hook::attempt({LOGGER, "Flushing the pause verdicts", host},
                  [&] { upper_peers()->flush_pause_verdicts(host); });
}

EaseResult with_line(int minutes, std::string_view line) {
    EaseResult result;
    // Callers come here after change_state(), so the status already shows their change.
    result.status = status();
    result.minutes = minutes;
    result.line = std::string(line);
    return result;
}

}  // namespace

Json EaseStatus::to_json() const {
    Json out = Json::object();
    out["ok"] = ok;
    out["softened"] = softened;
    out["remaining_seconds"] = remaining_seconds;
    out["reason"] = reason;
    out["eased_hosts"] = eased_hosts;
    out["never_starve"] = never_starve;
    out["message"] = message;
    return out;
}

Json EaseResult::to_json() const {
    Json out = status.to_json();
    // Replaces the list that status.to_json() put under the same key, so here "never_starve" is
    // true instead of an array.
    if (never_starved) out["never_starve"] = true;
    // Minutes and host are left out when unset, as in the result for a public suffix.
    if (minutes) out["minutes"] = *minutes;
    out["line"] = line;
    if (host) out["host"] = *host;
    return out;
}

std::map<std::string, double> eased_hosts() {
    return read([](const Stored& s, double at) {
        // This map type lacks the comparison that Windows uses, so the entries are copied over one
        // by one.
        std::map<std::string, double> out;
        for (const auto& [name, end] : s.windows) {
            if (open(end, at)) out.emplace(name, end);
        }
        return out;
    });
}

// True if the name is on the never-starve list, if it or a parent has an open window, or if a name
// beneath it has one. With a window on a.b.example.com alone, b.example.com counts as eased too.
bool is_host_eased(std::string_view host) {
    const NormalHost name(host);
    if (name.empty()) return false;
    const std::string_view n = name.view();
    bool child_eased = false;
    const bool eased = read([&](const Stored& s, double at) {
        // The list matches the whole name only, while a window also covers names beneath it.
        if (listed(s.never_starve, n) || suffix_open(s, n, at)) return true;
        for (const auto& [eased_name, end] : s.windows) {
            // The length test leaves out the name itself, which suffix_open() has already answered
            // for.
            if (open(end, at) && eased_name.size() > n.size() && is_host_under(eased_name, n)) {
                child_eased = true;
                break;
            }
        }
        return false;
    });
    // An eased name under "co.uk" does not ease "co.uk" itself; checked only on that rare path.
    return eased || (child_eased && !is_public_suffix(n, SuffixRules::all));
}

// Narrower than is_host_eased(): an open window on the name or a parent counts, but neither the
// never-starve list nor a window on a child does.
bool has_live_ease(std::string_view host) {
    const NormalHost name(host);
    if (name.empty()) return false;
    return read([&](const Stored& s, double at) { return suffix_open(s, name.view(), at); });
}

std::vector<std::string> never_starve_hosts() {
    return read([](const Stored& s, double) { return s.never_starve; });
}

bool is_never_starved(std::string_view host) {
    const NormalHost name(host);
    if (name.empty()) return false;
    return read([&](const Stored& s, double) { return listed(s.never_starve, name.view()); });
}

bool is_softened() { return read(softened_at); }

std::int64_t remaining_seconds() { return read(remaining_at); }

EaseStatus status() { return read(status_of); }

// An empty host opens just the global window through start_recovery(), and a public suffix changes
// nothing and returns the bare status. Otherwise the host and its registrable name get the same
// end: shop.example.com with a length of 10 opens windows on it and on example.com until now() +
// 600.
EaseResult ease_host(std::string_view host, std::optional<std::int64_t> minutes,
                     std::string_view reason) {
    const std::string name = normal(host);
    if (name.empty()) return start_recovery(minutes, reason);
    if (!easeable(name)) return {.status = status()};
    const int length = window_minutes(minutes);
    const double end = now() + length * 60.0;
    const std::string registrable = site_apex(name);
    const std::string word = reason_word(reason, "page");
    change_state([&](const Stored& s) {
        // Expired windows leave the stored map here for good.
        Windows windows = open_windows(s.windows, now());
        // Overwrites an earlier end even when that was later, so easing a host again can shorten
        // its window.
        windows[name] = end;
        if (easeable(registrable)) windows[registrable] = end;
        // The global end only moves later here: with 1000 stored and a new end of 700 it stays
        // 1000.
        return persist::StateUpdates()
            .set(persist::state::COMFORT_EASED_HOSTS, windows_json(windows))
            .set(persist::state::COMFORT_SOFTENED_UNTIL, std::max(s.softened_until, end))
            .set(persist::state::COMFORT_SOFTENED_REASON, word)
            .json();
    });
    // Each follow-up has its own attempt, so a failure in one does not keep the next from running.
    hook::attempt({LOGGER, "Noting the quiet fix", name},
                  [&] { upper_peers()->note_quiet_fix(name); });
    // A site the person lets through gets its sensors back too.
    hook::attempt({LOGGER, "Lifting the sensor cover", name}, [&] { tissue::ease_unhide(name); });
    after_change();
    // Must follow change_state(): a question asked afresh before the copy was replaced would bring
    // back the old answer.
    flush_pause_verdicts(name);
    EaseResult result = with_line(length, EASE_LINE);
    result.host = name;
    return result;
}

// Saves twice: first the list, then through ease_host() a window of NEVER_STARVE_MINUTES, which
// also brings the PAC rebuild and the other follow-ups. An empty host ends here with the bare
// status and does not start a recovery.
EaseResult never_starve_host(std::string_view host, std::string_view reason) {
    const std::string name = normal(host);
    if (!easeable(name)) return {.status = status()};
    const std::string registrable = site_apex(name);
    change_state([&](const Stored& s) {
        std::vector<std::string> names = s.never_starve;
        // When the host is its own registrable name both entries are equal; the second then finds
        // the first already in names and is not added twice.
        for (const std::string& add : {name, registrable}) {
            if (easeable(add) && !listed(names, add)) names.push_back(add);
        }
        return persist::StateUpdates().set(persist::state::COMFORT_NEVER_STARVE, names).json();
    });
    EaseResult result = ease_host(name, NEVER_STARVE_MINUTES, reason.empty() ? "keep" : reason);
    result.never_starved = true;
    // Replaces the line ease_host() set; its minutes and host stay in the result.
    result.line = std::string(NEVER_STARVE_LINE);
    return result;
}

// Takes the host and its registrable name off both the list and the windows, by exact match.
// Stopping a.example.com removes a.example.com and example.com but leaves a window on
// b.example.com. Returns whether anything was removed.
bool stop_easing(std::string_view host) {
    const std::string name = normal(host);
    if (name.empty()) return false;
    const std::string registrable = site_apex(name);
    const auto named = [&](const std::string& entry) {
        return entry == name || entry == registrable;
    };
    bool removed = false;
    change_state([&](const Stored& s) {
        std::vector<std::string> names = s.never_starve;
        const bool unlisted = std::erase_if(names, named) > 0;
        // Taken as stored, without dropping expired windows, so an expired entry for the host also
        // counts as removed.
        Windows windows = s.windows;
        const bool closed =
            std::erase_if(windows, [&](const auto& entry) { return named(entry.first); }) > 0;
        removed = unlisted || closed;
        // Holds just the keys that changed, and stays empty when nothing matched.
        Json updates = Json::object();
        if (unlisted) persist::put(updates, persist::state::COMFORT_NEVER_STARVE, names);
        if (closed)
            persist::put(updates, persist::state::COMFORT_EASED_HOSTS, windows_json(windows));
        return updates;
    });
    if (removed) after_change();
    return removed;
}

// Opens the global window and, for the usable names among host and hosts, a window each with the
// same end. Empty names and public suffixes are passed over, so a call without usable names still
// softens the system.
EaseResult start_recovery(std::optional<std::int64_t> minutes, std::string_view reason,
                          std::string_view host, const std::vector<std::string>& hosts) {
    std::vector<std::string> names;
    // Repeats need no check, since the names end up as keys of a map.
    const auto take = [&](std::string_view raw) {
        std::string name = normal(raw);
        if (easeable(name)) names.push_back(std::move(name));
    };
    take(host);
    for (const std::string& raw : hosts) take(raw);

    const int length = window_minutes(minutes);
    const double end = now() + length * 60.0;
    const std::string word = reason_word(reason, "something_wrong");
    // Unlike ease_host(), this sets the global end outright, so a short recovery can bring a later
    // end forward.
    change_state([&](const Stored& s) {
        Json updates = Json::object();
        // Without names the stored windows are not written at all, so open ones keep running.
        if (!names.empty()) {
            Windows windows = open_windows(s.windows, now());
            for (const std::string& name : names) {
                windows[name] = end;
                const std::string registrable = site_apex(name);
                if (easeable(registrable)) windows[registrable] = end;
            }
            persist::put(updates, persist::state::COMFORT_EASED_HOSTS, windows_json(windows));
        }
        // The global window alone lets nothing through; it only marks the system softened.
        persist::put(updates, persist::state::COMFORT_SOFTENED_UNTIL, end);
        persist::put(updates, persist::state::COMFORT_SOFTENED_REASON, word);
        return updates;
    });
    after_change();
    // No host is given, so the answers for every host are asked afresh, even when the recovery
    // named a few.
    flush_pause_verdicts();
    return with_line(length, EASE_LINE);
}

// Ends the global window and all host windows at once. The never-starve list is not touched, so
// hosts on it stay eased.
EaseResult restore_protection() {
    change_state([](const Stored&) {
        Json updates = Json::object();
        persist::put(updates, persist::state::COMFORT_SOFTENED_UNTIL, 0);
        persist::put(updates, persist::state::COMFORT_SOFTENED_REASON, "");
        persist::put(updates, persist::state::COMFORT_EASED_HOSTS, Json::object());
        return updates;
    });
    hook::attempt({LOGGER, "HTTPS-stop refresh after a restore"}, [] {
        trackers::https_stop::refresh(trackers::browser_protection::get_state().enabled);
    });
    after_change();
    flush_pause_verdicts();
    // Minutes stay unset, as no window was opened, and to_json() then leaves them out.
    EaseResult result;
    result.status = status();
    result.line = std::string(RESTORE_LINE);
    return result;
}

}  // namespace kiv::trackers
