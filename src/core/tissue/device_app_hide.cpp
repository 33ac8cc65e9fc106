/*
 * Keeps the stored list of per-app covers and carries it into the consent entries of the registry.
 * An add or remove normalises the asked names, edits the rows inside change_list(), which passes
 * them through cleaned() before they are stored, and apply_app_hides() then writes Deny or Allow
 * for each sensor. The save must come first, because the apply reads the stored list and not the
 * caller's rows. Reads go through rows_of(), which leaves out entries it cannot use. Two rows
 * count as one app when either the program file name or the app id agrees.
 */
#include "core/tissue/device_app_hide.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <set>

#include "common/clock.h"
#include "common/hook.h"
#include "common/text.h"
#include "core/persist/app_state.h"
#include "core/tissue/consent_entries.h"
#include "core/tissue/consent_store.h"

namespace kiv::tissue {
namespace {

constexpr std::string_view UNKNOWN_APP = "Unknown app";
constexpr std::string_view PICK = "Pick scams, trackers, don't block, or a sensor";
constexpr std::string_view NOT_LISTED = "App not on your hide list";
constexpr std::string_view NOT_SAVED = "Could not save the app hide list";
constexpr std::string_view QUEUED = "App hide queued.";
constexpr std::array<std::string_view, 4> REACH_WORDS = {"both", "scams", "trackers", "allow"};

std::string reach_word(std::string_view text) {
    const std::string word = to_lower_ascii(trim_view(text));
    return std::find(REACH_WORDS.begin(), REACH_WORDS.end(), word) != REACH_WORDS.end() ? word : "";
}

std::string text_of(const Json& row, const char* name) {
    const auto it = row.find(name);
    return it != row.end() && it->is_string() ? std::string(trim_view(it->get<std::string>()))
                                              : std::string();
}

bool flag_of(const Json& row, const char* name) {
    const auto it = row.find(name);
    return it != row.end() && it->is_boolean() && it->get<bool>();
}

std::int64_t whole_of(const Json& row, const char* name) {
    const auto it = row.find(name);
    // 0 stands for no known time; cleaned() stamps such a row with the current time at the next
    // save.
    if (it == row.end() || !it->is_number()) return 0;
    const double value = it->get<double>();
    return std::isfinite(value) ? static_cast<std::int64_t>(value) : 0;
}

bool hides_any(const AppHide& row) { return row.camera || row.mic || row.location; }
// A row must do something to stay on the list: hide a sensor or carry a reach word. A row with
// only a reach word is kept, yet hides_any() leaves it out of the count an apply reports.
bool valid(const AppHide& row) { return hides_any(row) || !row.reach.empty(); }

std::vector<AppHide> rows_of(const Json& stored) {
    std::vector<AppHide> rows;
    if (!stored.is_array()) return rows;
    for (const Json& entry : stored) {
        if (!entry.is_object()) continue;
        AppHide row;
        const std::string id = text_of(entry, "app_id");
        row.exe = normalize_exe(text_of(entry, "exe"));
        // Either name can fill in for the other. An entry with only app_id "C:#Tools#Player.exe"
        // gets exe "player.exe"; one with only exe "player.exe" gets that as its app_id too.
        if (row.exe.empty()) row.exe = normalize_exe(id);
        row.app_id = id.empty() ? row.exe : id;
        if (row.app_id.empty() && row.exe.empty()) continue;
        row.camera = flag_of(entry, "camera");
        row.mic = flag_of(entry, "mic");
        row.location = flag_of(entry, "location");
        row.reach = reach_word(text_of(entry, "reach"));
        if (!valid(row)) continue;
        row.name = text_of(entry, "name");
        if (row.name.empty()) row.name = !row.exe.empty() ? row.exe : row.app_id;
        row.added_at = whole_of(entry, "added_at");
        row.path = text_of(entry, "path");
        rows.push_back(std::move(row));
    }
    return rows;
}

// Keeps the first row for each program and drops later duplicates. The key is the file name, or
// the app id when there is none, so "C:#A#app.exe" and "D:#B#app.exe" are one program and the
// second row goes.
std::vector<AppHide> cleaned(std::vector<AppHide> rows) {
    std::vector<AppHide> kept;
    std::set<std::string> keys;
    const auto now_whole = static_cast<std::int64_t>(kiv::now());
    for (AppHide& row : rows) {
        row.exe = normalize_exe(row.exe);
        const std::string key = to_lower_ascii(!row.exe.empty() ? row.exe : row.app_id);
        if (key.empty() || !valid(row) || !keys.insert(key).second) continue;
        if (row.added_at == 0) row.added_at = now_whole;
        kept.push_back(std::move(row));
    }
    return kept;
}

std::vector<AppHide> stored_rows(const Json& document) {
    const Json* stored = persist::member(document, persist::state::DEVICE_APP_HIDES);
    return stored != nullptr ? rows_of(*stored) : std::vector<AppHide>{};
}

// The caller passes exe already normalised and id already trimmed and in lower case; only the
// row's app_id is lowered here. Empty arguments are skipped, or a row without an exe would match
// every ask that lacks one.
bool matches(const AppHide& row, const std::string& exe, const std::string& id) {
    return (!exe.empty() && row.exe == exe) || (!id.empty() && to_lower_ascii(row.app_id) == id);
}

// A direct consent entry name Kiv may create: a drive path written with "#" and ending ".exe"
// (never a network path, "##server"), or a store app's package name.
bool is_direct_entry(std::string_view id) {
    // A drive path such as "c:#tools#player.exe" passes the first test. A bare "player.exe" fails
    // both, since it does not say which folder's entry is meant.
    const std::string low = to_lower_ascii(id);
    if (low.size() > 3 && low[1] == ':' && low[2] == '#' && low[0] >= 'a' && low[0] <= 'z')
        return low.ends_with(".exe") && low.find("##") == std::string::npos &&
               low.find_first_of("\\/") == std::string::npos;
    return low.size() >= 3 && low != "nonpackaged" && !low.ends_with(".exe") &&
           std::all_of(low.begin(), low.end(), [](char c) {
               return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
                      c == '-';
           });
}

// A system without a consent store gets none made up: its sensor read would then take the
// made-up store for the real record.
std::vector<std::string> entries_of(const platform::Registry& registry, const AppHide& row,
                                    std::string_view capability) {
    if (!consent_store_available(registry)) return {};
    std::vector<std::string> paths = walk_exe_consent_paths(registry, capability, row.exe);
    if (is_direct_entry(row.app_id)) {
        const std::string direct = std::string(CAPABILITY_ROOT) + "\\" + std::string(capability) +
                                   "\\NonPackaged\\" + row.app_id;
        const std::string low = to_lower_ascii(direct);
        // Registry key names ignore case, so the comparison does too; otherwise one entry could be
        // listed twice under two spellings.
        if (std::none_of(paths.begin(), paths.end(),
                         [&](const std::string& path) { return to_lower_ascii(path) == low; }))
            paths.push_back(direct);
    }
    return paths;
}

struct SensorOf {
    std::string_view capability;
    bool AppHide::*flag;
};
constexpr std::array<SensorOf, 3> SENSORS = {{{"webcam", &AppHide::camera},
                                              {"microphone", &AppHide::mic},
                                              {"location", &AppHide::location}}};

void unique_in_place(std::vector<std::string>& paths) {
    std::set<std::string> seen;
    std::erase_if(
        paths, [&](const std::string& path) { return !seen.insert(to_lower_ascii(path)).second; });
}

struct ListSave {
    bool ok = false;
    std::vector<AppHide> rows;
};

// Runs one read, change and save inside the state writer, so the change works on the very rows it
// will replace. It gets them by value and returns the new list, or nullopt to leave the stored
// list alone.
template <class Change>
ListSave change_list(Change&& change) {
    const persist::StateSave save = persist::update_state([&](const Json& document) {
        std::optional<std::vector<AppHide>> next = change(stored_rows(document));
        // An empty object carries no update, so the stored list stays as it is. The save can still
        // report ok, and remove_app_hide() relies on that to tell an unlisted app from a failed
        // save.
        if (!next) return Json::object();
        return persist::StateUpdates()
            .set(persist::state::DEVICE_APP_HIDES, to_json(cleaned(std::move(*next))))
            .json();
    });
    if (!save.ok) return {.ok = false, .rows = list_app_hides()};
    return {.ok = true, .rows = stored_rows(save.document)};
}

AppHideChange refused(std::string_view error) {
    return {.error = std::string(error), .hides = list_app_hides()};
}

}  // namespace

Json AppHide::to_json() const {
    Json out = {{"app_id", app_id}, {"exe", exe},          {"name", name},
                {"camera", camera}, {"mic", mic},          {"location", location},
                {"reach", reach},   {"added_at", added_at}};
    if (!path.empty()) out["path"] = path;
    return out;
}

Json to_json(const std::vector<AppHide>& hides) {
    Json list = Json::array();
    for (const AppHide& hide : hides) list.push_back(hide.to_json());
    return list;
}

Json AppCoverResult::to_json() const {
    return {{"applied", applied}, {"message", message}, {"soft", true}, {"count", count}};
}

Json AppHideChange::to_json() const {
    Json out = {{"ok", ok}};
    if (!ok) out["error"] = error;
    if (hide) out["hide"] = hide->to_json();
    out["hides"] = tissue::to_json(hides);
    // The cover's fields are merged into the same object, so a good answer has "applied" and
    // "message" either from the cover or from the queued text below; a failed one has neither.
    if (ok && cover) out.update(cover->to_json());
    if (ok && !cover) {
        out["applied"] = false;
        out["message"] = QUEUED;
    }
    return out;
}

std::string normalize_exe(std::string_view text) {
    std::string low = to_lower_ascii(trim_view(text));
    std::replace(low.begin(), low.end(), '\\', '/');
    // The last "#" is cut first and the last slash second, so a joined name and a plain path end
    // alike: "C:#Tools#Player.EXE" and "C:/Tools/Player.EXE" both give "player.exe". A name with
    // neither mark just comes back in lower case, and text that ends in one gives an empty string.
    if (const std::size_t hash = low.rfind('#'); hash != std::string::npos) low.erase(0, hash + 1);
    if (const std::size_t slash = low.rfind('/'); slash != std::string::npos)
        low.erase(0, slash + 1);
    return std::string(trim_view(low));
}

std::vector<AppHide> list_app_hides() {
    return rows_of(persist::get(persist::state::DEVICE_APP_HIDES));
}

std::optional<AppHide> hide_for_app(std::string_view app_id, std::string_view exe) {
    const std::string want_exe = normalize_exe(!trim_view(exe).empty() ? exe : app_id);
    const std::string want_id = to_lower_ascii(trim_view(app_id));
    for (AppHide& row : list_app_hides())
        if (matches(row, want_exe, want_id)) return std::move(row);
    return std::nullopt;
}

AppReach reach_for_process(std::string_view process_name) {
    const std::string exe = normalize_exe(process_name);
    // An empty name must stop here, because a row field that normalises to nothing would equal it.
    if (exe.empty()) return AppReach::none;
    for (const AppHide& row : list_app_hides()) {
        if (normalize_exe(row.exe) != exe && normalize_exe(row.app_id) != exe &&
            normalize_exe(row.name) != exe)
            continue;
        // The first matching row settles the answer, even when its reach is empty and the result
        // is none; later rows are not tried.
        if (row.reach == "both") return AppReach::both;
        if (row.reach == "scams") return AppReach::scams;
        if (row.reach == "trackers") return AppReach::trackers;
        if (row.reach == "allow") return AppReach::allow;
        return AppReach::none;
    }
    return AppReach::none;
}

AppHideChange add_app_hide(const AppHideAsk& ask) {
    return add_app_hide(platform::current_user(), ask);
}

AppHideChange add_app_hide(platform::Registry& registry, const AppHideAsk& ask) {
    const std::string id(trim_view(!trim_view(ask.app_id).empty() ? ask.app_id : ask.exe));
    const std::string exe = normalize_exe(!trim_view(ask.exe).empty() ? ask.exe : ask.app_id);
    const std::string reach = reach_word(ask.reach);
    if (id.empty() && exe.empty()) return refused(UNKNOWN_APP);
    if (!ask.camera && !ask.mic && !ask.location && reach.empty()) return refused(PICK);
    const std::string low_id = to_lower_ascii(id);
    AppHide made;
    const ListSave saved = change_list([&](std::vector<AppHide> rows) {
        const auto existing = std::find_if(rows.begin(), rows.end(), [&](const AppHide& row) {
            return matches(row, exe, low_id);
        });
        const AppHide* old = existing != rows.end() ? &*existing : nullptr;
        AppHide row;
        row.app_id = !id.empty() ? id : exe;
        row.exe = !exe.empty() ? exe : normalize_exe(id);
        row.name = std::string(trim_view(ask.name));
        if (row.name.empty()) row.name = old != nullptr ? old->name : (!exe.empty() ? exe : id);
        // Adding merges into the existing cover: a sensor already hidden stays hidden when the ask
        // leaves it out, and an empty reach keeps the old one. A row that hides the camera and an
        // ask for the mic end as one row hiding both.
        row.camera = ask.camera || (old != nullptr && old->camera);
        row.mic = ask.mic || (old != nullptr && old->mic);
        row.location = ask.location || (old != nullptr && old->location);
        row.reach = !reach.empty() ? reach : (old != nullptr ? old->reach : "");
        row.added_at = old != nullptr ? old->added_at : 0;
        row.path = std::string(trim_view(ask.path));
        if (row.path.empty() && old != nullptr) row.path = old->path;
        // An allow row hides nothing, so it clears every sensor flag, including those merged from
        // the old row; the next apply then writes Allow for them.
        if (row.reach == "allow") row.camera = row.mic = row.location = false;
        std::vector<AppHide> next;
        bool placed = false;
        // The rows are moved out only now, since old points into them and had to be read first.
        // The new row takes the place of the first match and further matches fall away, so the
        // list keeps its order and ends with one row for this app.
        for (AppHide& kept : rows) {
            if (!matches(kept, exe, low_id)) {
                next.push_back(std::move(kept));
            } else if (!placed) {
                next.push_back(row);
                placed = true;
            }
        }
        if (!placed) next.push_back(row);
        made = row;
        return std::optional(std::move(next));
    });
    AppHideChange change{.ok = saved.ok, .hides = saved.rows};
    if (!saved.ok) {
        change.error = NOT_SAVED;
        return change;
    }
    for (const AppHide& row : saved.rows)
        if (matches(row, made.exe, to_lower_ascii(made.app_id))) change.hide = row;
    // Without apply_now the cover stays empty, which to_json() reports as queued; this call then
    // leaves the registry untouched.
    if (ask.apply_now) change.cover = apply_app_hides(registry);
    return change;
}

AppHideChange remove_app_hide(std::string_view app_id, std::string_view exe) {
    return remove_app_hide(platform::current_user(), app_id, exe);
}

AppHideChange remove_app_hide(platform::Registry& registry, std::string_view app_id,
                              std::string_view given_exe) {
    const std::string exe = normalize_exe(!trim_view(given_exe).empty() ? given_exe : app_id);
    const std::string id = to_lower_ascii(trim_view(app_id));
    std::vector<AppHide> dropped;
    const ListSave saved = change_list([&](std::vector<AppHide> rows) {
        dropped.clear();
        std::vector<AppHide> next;
        for (AppHide& row : rows)
            (matches(row, exe, id) ? dropped : next).push_back(std::move(row));
        if (dropped.empty()) return std::optional<std::vector<AppHide>>();
        return std::optional(std::move(next));
    });
    if (saved.ok && dropped.empty()) return refused(NOT_LISTED);
    AppHideChange change{.ok = saved.ok, .hides = saved.rows};
    if (!saved.ok) {
        change.error = NOT_SAVED;
        return change;
    }
    // Every dropped row gives its sensors back: none of them is on the list any more, so no
    // later apply would.
    for (const AppHide& row : dropped)
        for (const SensorOf& sensor : SENSORS)
            if (row.*sensor.flag)
                set_consent_paths(registry, entries_of(registry, row, sensor.capability), false);
    // Runs after the Allow writes, so an entry that a remaining row still hides gets its Deny
    // back.
    change.cover = apply_app_hides(registry);
    return change;
}

AppCoverResult apply_app_hides(platform::Registry& registry) {
    const std::vector<AppHide> rows = list_app_hides();
    bool written = false;
    for (const SensorOf& sensor : SENSORS) {
        std::vector<std::string> deny;
        std::vector<std::string> allow;
        for (const AppHide& row : rows) {
            std::vector<std::string> paths = entries_of(registry, row, sensor.capability);
            std::vector<std::string>& into = row.*sensor.flag ? deny : allow;
            into.insert(into.end(), paths.begin(), paths.end());
        }
        unique_in_place(deny);
        unique_in_place(allow);
        // Deny wins where two rows reach one entry. If one row hides the mic and another row with
        // the same path does not, the path stays in deny only; otherwise the Allow written second
        // would undo the Deny.
        std::erase_if(allow, [&](const std::string& path) {
            return std::any_of(deny.begin(), deny.end(), [&](const std::string& denied) {
                return to_lower_ascii(denied) == to_lower_ascii(path);
            });
        });
        const bool denied = !deny.empty() && set_consent_paths(registry, deny, true);
        // Each result has its own variable so that both writes run; joined by || in one
        // expression, a successful Deny would skip the Allow.
        const bool allowed = !allow.empty() && set_consent_paths(registry, allow, false);
        written = written || denied || allowed;
    }
    const int count = static_cast<int>(std::count_if(rows.begin(), rows.end(), hides_any));
    hook::attempt({"device_privacy", "Dropping the sensor status"}, [] { invalidate_cache(); });
    // With no row hiding a sensor there is nothing to fail, so the result counts as applied
    // whatever the writes returned. With covers, at least one write must have returned true.
    AppCoverResult result{.applied = written || count == 0, .count = count};
    result.message = count == 0 ? "No app sensor covers on this PC."
                                : "App sensor cover updated for " + std::to_string(count) +
                                      (count == 1 ? " app." : " apps.");
    return result;
}

std::optional<std::string> look_for_app_use(const SensorUseRow& item) {
    if (item.actor == "browser" || !consent_store_available(platform::current_user()))
        return std::nullopt;
    const std::string exe = normalize_exe(!item.id.empty() ? item.id : item.name);
    const std::optional<AppHide> row = hide_for_app(trim_view(item.id), exe);
    if (!row) return std::nullopt;
    const std::string capability = !item.capability.empty() ? item.capability : item.label;
    const std::string label = !row->name.empty() ? row->name : !exe.empty() ? exe : "this app";
    // Only the flag of the sensor in use counts: a row that hides just the mic gives no text for a
    // camera use.
    if ((capability == "webcam" || capability == "camera") && row->camera)
        return "Camera is turned off for " + label + ".";
    if ((capability == "microphone" || capability == "mic") && row->mic)
        return "Mic is turned off for " + label + ".";
    if (capability == "location" && row->location)
        return "Location is turned off for " + label + ".";
    return std::nullopt;
}

}  // namespace kiv::tissue
