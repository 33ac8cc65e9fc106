/*
 * Turns text into a site's host form and keeps the stored list of per-site sensor hides. Reads
 * pass the state value through rows_of, which drops entries it cannot use. add_hide and
 * remove_hide check the ask first, then go through change_list, which reads, changes, cleans and
 * saves the rows inside one update_state call. Both pick rows by exact host, while hide_for_site
 * and hosts_match also accept a subdomain of a listed host. The cover is applied only after the
 * save has succeeded, and only when the caller did not put it off.
 */
#include "core/tissue/device_hide.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "common/clock.h"
#include "common/host_name.h"
#include "common/text.h"
#include "core/persist/app_state.h"

namespace kiv::tissue {
namespace {

constexpr std::size_t HOST_MOST = 253;
constexpr std::string_view ENTER_A_SITE = "Enter a site like example.com";
constexpr std::string_view PICK_A_SENSOR = "Pick camera, mic, or location";
constexpr std::string_view UNKNOWN_SITE = "Unknown site";
constexpr std::string_view NOT_LISTED = "Site not on your hide list";
constexpr std::string_view NOT_SAVED = "Could not save the hide list";
constexpr std::string_view QUEUED = "Hide queued for this site.";

bool is_host_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
}

// Dots and hyphens may stand inside a host but not at either end.
bool is_end_char(char c) { return is_host_char(c) && c != '.' && c != '-'; }

// A missing or non-boolean value reads as false, so a hand-written "camera": 1 hides nothing.
bool flag_of(const Json& row, const char* name) {
    const auto it = row.find(name);
    return it != row.end() && it->is_boolean() && it->get<bool>();
}

// Gives 0 for a missing or non-numeric value and cuts a fraction off, so 1700000000.9 becomes
// 1700000000. In added_at, 0 means undated, and `cleaned` fills it in at the next save.
std::int64_t whole_of(const Json& row, const char* name) {
    const auto it = row.find(name);
    if (it == row.end()) return 0;
    if (it->is_number_integer()) return it->get<std::int64_t>();
    if (it->is_number_float() && std::isfinite(it->get<double>()))
        return static_cast<std::int64_t>(it->get<double>());
    return 0;
}

// The rows of a stored value, as the list reads them: hand-edited files are outside input.
std::vector<SiteHide> rows_of(const Json& stored) {
    // An unusable entry is skipped alone and the others still load. Repeated hosts are kept here;
    // they go when the list is next saved through `cleaned`.
    std::vector<SiteHide> rows;
    if (!stored.is_array()) return rows;
    for (const Json& entry : stored) {
        if (!entry.is_object()) continue;
        const auto host = entry.find("host");
        if (host == entry.end() || !host->is_string()) continue;
        SiteHide row{.host = device_site_key(host->get<std::string>())};
        if (!is_site_host(row.host)) continue;
        row.camera = flag_of(entry, "camera");
        row.mic = flag_of(entry, "mic");
        row.location = flag_of(entry, "location");
        row.added_at = whole_of(entry, "added_at");
        rows.push_back(std::move(row));
    }
    return rows;
}

// The list as it is saved: one row per host (the first wins), every row dated.
std::vector<SiteHide> cleaned(std::vector<SiteHide> rows) {
    std::vector<SiteHide> kept;
    std::set<std::string, std::less<>> seen;
    const auto now_whole = static_cast<std::int64_t>(kiv::now());
    for (SiteHide& row : rows) {
        row.host = device_site_key(row.host);
        // The host test comes before the insert, so a bad host never enters `seen`; insert gives
        // false in `second` for a repeat.
        if (!is_site_host(row.host) || !seen.insert(row.host).second) continue;
        // Only undated rows get the current time, which is how a new row from add_hide is dated
        // while older rows keep their first date.
        if (row.added_at == 0) row.added_at = now_whole;
        kept.push_back(std::move(row));
    }
    return kept;
}

std::vector<SiteHide> stored_rows(const Json& document) {
    const Json* stored = persist::member(document, persist::state::DEVICE_HIDES);
    return stored != nullptr ? rows_of(*stored) : std::vector<SiteHide>{};
}

// One read-change-save of the list through the state file's writer. `change` gets the stored
// rows and gives the new ones, or none to save nothing; it may run more than once.
struct ListSave {
    bool ok = false;
    std::vector<SiteHide> rows;  // as stored afterwards
};

template <class Change>
ListSave change_list(Change&& change) {
    // Assigned afresh on each run of the callback, so a rerun starts from that run's document and
    // carries nothing over from the one before.
    std::vector<SiteHide> wanted;
    const persist::StateSave save = persist::update_state([&](const Json& document) {
        std::optional<std::vector<SiteHide>> next = change(stored_rows(document));
        // An empty object carries no updates. The save can still come back ok, so a caller that
        // changed nothing has to notice that itself, as remove_hide does with `dropped`.
        if (!next) return Json::object();
        wanted = cleaned(std::move(*next));
        return persist::StateUpdates().set(persist::state::DEVICE_HIDES, to_json(wanted)).json();
    });
    if (!save.ok) return {.ok = false, .rows = list_hides()};
    // Read back from the saved document, so the caller gets the list as stored, with the dates
    // `cleaned` gave.
    return {.ok = true, .rows = stored_rows(save.document)};
}

SiteHideChange refused(std::string_view error) {
    return {.error = std::string(error), .hides = list_hides()};
}

}  // namespace

std::string device_site_key(std::string_view text) {
    std::string_view rest = trim_view(text);
    if (const std::size_t scheme = rest.find("://"); scheme != std::string_view::npos)
        rest.remove_prefix(scheme + 3);
    if (const std::size_t end = rest.find_first_of("/?#"); end != std::string_view::npos)
        rest = rest.substr(0, end);
    if (const std::size_t at = rest.rfind('@'); at != std::string_view::npos)
        rest.remove_prefix(at + 1);
    // A bracketed IPv6 address has colons of its own, so the text between the brackets is taken
    // and the port cut is skipped: "[::1]:80" leaves "::1".
    if (!rest.empty() && rest.front() == '[') {
        const std::size_t close = rest.find(']');
        rest = close == std::string_view::npos ? rest.substr(1) : rest.substr(1, close - 1);
    } else if (const std::size_t colon = rest.find(':'); colon != std::string_view::npos) {
        rest = rest.substr(0, colon);
    }
    std::string host = normalize_host(rest);
    return std::string(strip_www(host));
}

bool is_site_host(std::string_view host) {
    // The empty test must stay ahead of front() and back() below, which need at least one
    // character.
    if (host.empty() || host.size() > HOST_MOST) return false;
    // A remote tool's moment names its program ("anydesk.exe"), which no browser would visit.
    if (host.ends_with(".exe")) return false;
    if (!is_end_char(host.front()) || !is_end_char(host.back())) return false;
    return std::all_of(host.begin(), host.end(), is_host_char);
}

bool hosts_match(std::string_view site, std::string_view listed) {
    return is_host_under(device_site_key(site), device_site_key(listed));
}

Json SiteHide::to_json() const {
    return {{"host", host},
            {"camera", camera},
            {"mic", mic},
            {"location", location},
            {"added_at", added_at}};
}

Json to_json(const std::vector<SiteHide>& hides) {
    Json list = Json::array();
    for (const SiteHide& hide : hides) list.push_back(hide.to_json());
    return list;
}

// The cover's fields join the top level only on success, since a refused or failed change never
// applied anything. `hide` is present only after an add.
Json SiteHideChange::to_json() const {
    Json out = {{"ok", ok}};
    if (!ok) out["error"] = error;
    if (hide) out["hide"] = hide->to_json();
    out["hides"] = tissue::to_json(hides);
    if (ok) out.update(cover.to_json());
    return out;
}

std::vector<SiteHide> list_hides() { return rows_of(persist::get(persist::state::DEVICE_HIDES)); }

// The first match wins, not the closest: with example.com listed before cam.example.com, asking
// for cam.example.com gives the example.com row.
std::optional<SiteHide> hide_for_site(std::string_view site) {
    const std::string host = device_site_key(site);
    if (host.empty()) return std::nullopt;
    // The list is a temporary that lives until the loop ends, so the matching row can be moved out
    // of it.
    for (SiteHide& hide : list_hides())
        if (is_host_under(host, hide.host)) return std::move(hide);
    return std::nullopt;
}

SiteHideChange add_hide(const HideAsk& ask) {
    const std::string host = device_site_key(ask.host);
    if (!is_site_host(host)) return refused(ENTER_A_SITE);
    if (!ask.camera && !ask.mic && !ask.location) return refused(PICK_A_SENSOR);
    const ListSave saved = change_list([&](std::vector<SiteHide> rows) {
        const auto same = std::find_if(rows.begin(), rows.end(),
                                       [&](const SiteHide& row) { return row.host == host; });
        SiteHide row{.host = host, .camera = ask.camera, .mic = ask.mic, .location = ask.location};
        // Sensors are joined with "or": asking for the mic on a row that hides the camera leaves
        // both hidden. The old date is carried over because the whole row is replaced.
        if (same != rows.end()) {
            row.camera = row.camera || same->camera;
            row.mic = row.mic || same->mic;
            row.location = row.location || same->location;
            row.added_at = same->added_at;
            *same = row;
        } else {
            rows.push_back(row);
        }
        return std::optional(std::move(rows));
    });
    SiteHideChange change{.ok = saved.ok, .hides = saved.rows};
    if (!saved.ok) {
        change.error = NOT_SAVED;
        return change;
    }
    // Looked up in the saved rows, as the row built in the callback may still have no date.
    const auto row = std::find_if(saved.rows.begin(), saved.rows.end(),
                                  [&](const SiteHide& r) { return r.host == host; });
    if (row != saved.rows.end()) change.hide = *row;
    if (!ask.apply_now) {
        change.cover = {.message = std::string(QUEUED)};
        return change;
    }
    change.cover = apply_soft();
    return change;
}

SiteHideChange remove_hide(std::string_view given, bool apply_now) {
    const std::string host = device_site_key(given);
    if (!is_site_host(host)) return refused(UNKNOWN_SITE);
    bool dropped = false;
    const ListSave saved = change_list([&](std::vector<SiteHide> rows) {
        const auto end = std::remove_if(rows.begin(), rows.end(),
                                        [&](const SiteHide& row) { return row.host == host; });
        // remove_if only moves the kept rows forward and leaves the size alone, so an `end` short
        // of rows.end() means a row matched. Set on each run, so the last run decides.
        dropped = end != rows.end();
        if (!dropped) return std::optional<std::vector<SiteHide>>();
        rows.erase(end, rows.end());
        return std::optional(std::move(rows));
    });
    // A failed save is left to the check below, so NOT_LISTED is told only when the stored list
    // was really read.
    if (saved.ok && !dropped) return refused(NOT_LISTED);
    SiteHideChange change{.ok = saved.ok, .hides = saved.rows};
    if (!saved.ok) {
        change.error = NOT_SAVED;
        return change;
    }
    if (apply_now) change.cover = apply_soft();
    return change;
}

}  // namespace kiv::tissue
