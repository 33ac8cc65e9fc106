/*
 * Builds the alert inbox from three inputs: notes parsed from a JSON file, asks still waiting for
 * an answer, and recorded events folded into one item per kind and host. inbox compares them with
 * the saved seen state, puts unread items first and counts them. mark_seen writes the time and the
 * note ids that later inbox calls compare against, so it is what turns notes and catches read.
 * toast_unread_notes keeps its own list of toasted ids, so a toast does not mark its note seen.
 * Parsed notes sit in one mutex-guarded cache that the callers share.
 */
#include "core/act/alerts.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <mutex>
#include <system_error>

#include "common/clock.h"
#include "common/hook.h"
#include "common/logging.h"
#include "common/text.h"
#include "core/act/quiet_site_ask.h"
#include "core/flow/notifier.h"
#include "core/moment/alerts/site_alerts.h"
#include "core/moment/pause/pending_pauses.h"
#include "core/persist/app_state.h"
#include "core/settings/folders.h"
#include "core/voice/kiv_voice.h"
#include "core/voice/kiv_voice_lines.h"
#include "core/voice/kiv_voice_tray.h"
#include "platform/atomic_file.h"

namespace kiv::act {
namespace {

constexpr const char* LOGGER = "alerts";
auto log() { return kiv::log::get(LOGGER); }

constexpr std::string_view LEAD = "A note from Kiv, plus what Kiv stopped. Trackers included.";
constexpr std::string_view LEAD_EMPTY = "Nothing yet. Kiv will leave a note here.";
constexpr std::string_view THIS_PC = "This PC";
constexpr double NOTE_TOAST_SECONDS = 8;

bool id_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '-';
}

// Returns the member as trimmed text of at most `most` code points, or empty when it is absent or
// not a string, so callers need one emptiness test for every bad case. The second trim is needed
// because the cut can land just after a space. The result is a copy, since the views point into a
// temporary string.
std::string trimmed_cut(const Json& note, std::string_view key, std::size_t most) {
    const Json* value = find_member(note, key);
    if (value == nullptr || !value->is_string()) return {};
    return std::string(trim_view(utf8_prefix(trim_view(value->get<std::string>()), most)));
}

// Digits at text[at, at + n), as a number; -1 when they are not all digits.
int digits(std::string_view text, std::size_t at, std::size_t n) {
    // A range past the end counts as not digits, so callers can ask for the fields of a short text
    // before checking its length.
    if (at + n > text.size()) return -1;
    int out = 0;
    for (std::size_t i = at; i < at + n; ++i) {
        if (text[i] < '0' || text[i] > '9') return -1;
        out = out * 10 + (text[i] - '0');
    }
    return out;
}

// Reads a date, or a date and time with optional seconds, fraction and zone, as Unix seconds. For
// example, "1970-01-02T01:30:15.5+01:00" gives 86400 for the day, plus 5400 and 15.5 for the time,
// less 3600 for the zone: 88215.5. Text that does not fit the pattern to its end gives nullopt.
std::optional<double> iso_time(std::string_view text) {
    const int year = digits(text, 0, 4), month = digits(text, 5, 2), day = digits(text, 8, 2);
    // The length test must come before the indexing, since text[4] and text[7] are read unchecked.
    if (year < 0 || month < 1 || day < 1 || text.size() < 10 || text[4] != '-' || text[7] != '-')
        return std::nullopt;
    const std::chrono::year_month_day date{std::chrono::year(year), std::chrono::month(month),
                                           std::chrono::day(day)};
    // Refuses dates that pass the digit tests but are not in the calendar, such as 2023-02-30.
    if (!date.ok()) return std::nullopt;
    double seconds = std::chrono::sys_days(date).time_since_epoch() / std::chrono::seconds(1);
    if (text.size() == 10) return seconds;
    if (text[10] != 'T' && text[10] != 't' && text[10] != ' ') return std::nullopt;
    const int hour = digits(text, 11, 2), minute = digits(text, 14, 2);
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || text.size() < 16 || text[13] != ':')
        return std::nullopt;
    seconds += hour * 3600.0 + minute * 60.0;
    std::size_t at = 16;
    if (at < text.size() && text[at] == ':') {
        const int second = digits(text, at + 1, 2);
        // 60 is let through for a leap second; "23:59:60" then gives the same number as the
        // following midnight.
        if (second < 0 || second > 60) return std::nullopt;
        seconds += second;
        at += 3;
        if (at < text.size() && text[at] == '.') {
            double scale = 0.1;
            std::size_t end = at + 1;
            for (; end < text.size() && text[end] >= '0' && text[end] <= '9'; ++end, scale /= 10)
                seconds += (text[end] - '0') * scale;
            // A dot must be followed by at least one digit, so "12:30:15." is refused.
            if (end == at + 1) return std::nullopt;
            at = end;
        }
    }
    const std::string_view zone = text.substr(at);
    if (zone.empty() || zone == "Z" || zone == "z") return seconds;
    if (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && zone[3] == ':') {
        const int zh = digits(zone, 1, 2), zm = digits(zone, 4, 2);
        if (zh < 0 || zm < 0) return std::nullopt;
        const double offset = zh * 3600.0 + zm * 60.0;
        // The clock time is local to the zone, so an offset ahead of UTC is subtracted and one
        // behind it is added.
        return zone[0] == '+' ? seconds - offset : seconds + offset;
    }
    return std::nullopt;
}

// The notes as last read, with the file's stamp; read again when the stamp moves.
struct NotesCache {
    // Tells a cache that was never filled from one holding an empty file, whose size is also 0.
    bool read = false;
    std::uintmax_t size = 0;
    std::filesystem::file_time_type written{};
    std::vector<AlertNote> notes;
};

}  // namespace

// Accepts either an object with a "notes" array or a bare array. An element that breaks a rule is
// skipped on its own and the rest are still read; text that does not parse gives no notes and a
// warning.
std::vector<AlertNote> notes_from_text(const std::string& text) {
    Json document;
    try {
        document = Json::parse(text);
    } catch (const std::exception& e) {
        log()->warn("notes.json unreadable: {}", e.what());
        return {};
    }
    const Json* list = document.is_object() ? find_member(document, "notes") : &document;
    std::vector<AlertNote> notes;
    if (list == nullptr || !list->is_array()) return notes;
    for (const Json& element : *list) {
        if (!element.is_object()) continue;
        AlertNote note{.id = trimmed_cut(element, "id", 80),
                       .title = trimmed_cut(element, "title", 120),
                       .body = trimmed_cut(element, "body", 400)};
        if (note.id.empty() || !std::all_of(note.id.begin(), note.id.end(), id_char) ||
            note.title.empty() || note.body.empty())
            continue;
        // The first note with an id wins, in file order, because this runs before the sort. Ids
        // are compared after the cut to 80 code points, so two longer ids that differ only past
        // that point count as the same.
        if (std::any_of(notes.begin(), notes.end(),
                        [&](const AlertNote& kept) { return kept.id == note.id; }))
            continue;
        const Json* at = find_member(element, "at");
        note.at = at == nullptr ? 0 : read_note_time(*at);
        notes.push_back(std::move(note));
    }
    // Notes with equal times keep their file order. Notes without a usable time have 0 and so come
    // after those with a positive time.
    std::stable_sort(notes.begin(), notes.end(),
                     [](const AlertNote& a, const AlertNote& b) { return a.at > b.at; });
    return notes;
}

namespace {

// Reads a saved id list leniently: a missing or non-array value gives an empty list, and entries
// that are not strings or are empty are dropped.
std::vector<std::string> id_list(const Json& document, const persist::StateKeyName& key) {
    std::vector<std::string> ids;
    const Json* stored = persist::member(document, key);
    if (stored == nullptr || !stored->is_array()) return ids;
    for (const Json& id : *stored)
        if (id.is_string() && !id.get<std::string>().empty()) ids.push_back(id.get<std::string>());
    return ids;
}

bool holds(const std::vector<std::string>& ids, const std::string& id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// The first non-empty view, else the last one given. Nothing is copied, so the arguments must
// outlive the use of the result.
std::string_view first_of(std::string_view a, std::string_view b, std::string_view c = {}) {
    if (!a.empty()) return a;
    return b.empty() ? c : b;
}

// The kind of catch an event makes, or empty.
std::string catch_kind(const persist::EventRow& event) {
    const std::string category = to_lower_ascii(event.category);
    const std::string type = to_lower_ascii(event.type);
    const auto has = [&](std::string_view piece) { return type.find(piece) != std::string::npos; };
    // Tested before the categories, so an event of category "tracker" whose type contains "allow"
    // makes no catch.
    if (category == "learn" || has("learn") || has("allow") || has("quiet_clear")) return {};
    // The category decides before the type does: "sensor" with a type containing "block" is
    // "device", not "quiet".
    if (category == "tracker" || category == "ad" || category == "custom") return "quiet";
    if (category == "malware" || category == "miner") return "unsafe";
    if (category == "money") return "check";
    if (category == "sensor") return "device";
    if (category == "anomaly") return "glance";
    // Types are matched by substring and in this order, so one containing both "hold" and "block"
    // is a "check". A new event type whose name contains any of these pieces takes on that kind.
    if (has("hold") || has("pause")) return "check";
    if (has("block")) return "quiet";
    if (has("device")) return "device";
    return {};
}

// The tab an item opens. Other kinds give an empty string, which is also what note items carry, as
// inbox sets no tab for them.
std::string tab_of(std::string_view kind) {
    if (kind == "check") return "hold";
    if (kind == "quiet" || kind == "unsafe" || kind == "glance") return "events";
    if (kind == "device") return "trail";
    return {};
}

// The glance kind speaks with the quick-look kicker, which no other kind reaches.
std::string kicker_of(std::string_view kind) {
    return voice::alert_kicker(kind == "glance" ? std::string_view("look") : kind);
}

// Builds the item for an open ask. It is unread whatever the saved seen state says, so mark_seen
// does not clear it; it goes once its source no longer lists it. The id falls back to the host and
// then to "check", so it does not end at the colon.
AlertItem ask_item(std::string_view id, std::string_view host, std::string title, std::string line,
                   double at) {
    return {.id = "check:" + std::string(first_of(id, host, "check")),
            .kind = "check",
            .kicker = kicker_of("check"),
            .title = std::move(title),
            .line = std::move(line),
            .site = std::string(host),
            .at = at,
            .unread = true,
            .tab = tab_of("check")};
}

// Appends the asks of three sources, each read in its own attempt. An empty host becomes "This
// PC", and empty wording falls back to the fixed voice lines.
void add_asks(std::vector<AlertItem>& items) {
    hook::attempt({LOGGER, "pending pauses"}, [&] {
        for (const moment::MoneyPause& pause : moment::list_pending())
            items.push_back(ask_item(pause.id, first_of(pause.display_host, pause.domain, THIS_PC),
                                     std::string(first_of(pause.headline, voice::HOLD_TITLE)),
                                     std::string(first_of(pause.plain, voice::HOLD_LINE)),
                                     pause.created_at));
    });
    hook::attempt({LOGGER, "pending site alerts"}, [&] {
        for (const moment::SiteAlert& alert : moment::site_alerts::list_pending())
            items.push_back(ask_item(alert.id, first_of(alert.domain, THIS_PC),
                                     std::string(first_of(alert.headline, voice::HOLD_TITLE)),
                                     std::string(first_of(alert.plain, voice::LOOK_LINE)),
                                     alert.created_at));
    });
    hook::attempt({LOGGER, "open quiet-site asks"}, [&] {
        for (const QuietSiteCard& card : list_quiet_sites())
            items.push_back(ask_item(card.id, first_of(card.domain, THIS_PC),
                                     std::string(QUIET_SITE_HEADLINE), card.plain, card.at));
    });
}

// One catch in the making. `event` points into the caller's event vector, which must stay alive
// and unchanged until catch_item has used the group. `count` starts at 1 for the event that opens
// the group.
struct Group {
    std::string kind, host;
    int count = 1;
    double at = 0;
    const persist::EventRow* event = nullptr;
};

// Folds events into groups keyed by kind and lower-case host, so "Ads.example" and "ads.example"
// blocked as "quiet" make one group with a count of 2. The same host under another kind gets a
// group of its own.
std::vector<Group> group_catches(const std::vector<persist::EventRow>& events) {
    std::vector<Group> groups;
    std::map<std::pair<std::string, std::string>, std::size_t> index;
    for (const persist::EventRow& event : events) {
        const std::string kind = catch_kind(event);
        if (kind.empty()) continue;
        const std::string_view trimmed = trim_view(event.domain);
        const std::string host(trimmed.empty() ? THIS_PC : trimmed);
        const double at = event.timestamp;
        const auto key = std::make_pair(kind, to_lower_ascii(host));
        const auto found = index.find(key);
        if (found == index.end()) {
            // The index keeps positions rather than pointers, because push_back can move the
            // groups.
            index.emplace(key, groups.size());
            groups.push_back({.kind = kind, .host = host, .at = at, .event = &event});
            continue;
        }
        Group& group = groups[found->second];
        ++group.count;
        // The group takes its time, wording and host spelling from its newest event, whatever
        // order the events arrive in. On equal times the later row wins: times 50, 40, 50 leave a
        // count of 3 and the third event.
        if (at >= group.at) {
            group.at = at;
            group.event = &event;
            group.host = host;
        }
    }
    std::stable_sort(groups.begin(), groups.end(),
                     [](const Group& a, const Group& b) { return a.at > b.at; });
    // Cut only after the sort, so the newest groups stay and their counts cover every event passed
    // in.
    if (groups.size() > MAX_CATCHES) groups.resize(MAX_CATCHES);
    return groups;
}

// Turns a group into an item. The id is built from the kind and the lower-case host, so it stays
// the same as more events join. A group is unread only when its newest event is later than
// `seen_at`: at 100 with `seen_at` 100 it is read, and a new event at 101 makes the whole group
// unread again with its full count.
AlertItem catch_item(const Group& group, double seen_at) {
    const persist::EventRow& event = *group.event;
    // The voice functions get an object even when the event stored something else.
    const Json details = event.details.is_object() ? event.details : Json::object();
    const voice::ActivityTip tip =
        voice::activity_tip(event.type, group.host, event.category, details);
    std::string title =
        tip.what.empty() ? voice::event_headline(event.category, group.host, details) : tip.what;
    const std::string times = voice::catch_times(group.count);
    // Adds the repeat count only when the title does not already contain it.
    if (!times.empty() && title.find(times) == std::string::npos) title += times;
    return {.id = "catch:" + group.kind + ":" + to_lower_ascii(group.host),
            .kind = group.kind,
            .kicker = kicker_of(group.kind),
            .title = std::move(title),
            .line = tip.why,
            .site = group.host,
            .at = group.at,
            .count = group.count,
            .unread = group.at > seen_at,
            .tab = tab_of(group.kind)};
}

}  // namespace

Json AlertItem::to_json() const {
    return Json{{"id", id},         {"kind", kind}, {"kicker", kicker}, {"title", title},
                {"line", line},     {"site", site}, {"at", at},         {"count", count},
                {"unread", unread}, {"tab", tab}};
}

Json AlertInbox::to_json() const {
    Json list = Json::array();
    for (const AlertItem& item : items) list.push_back(item.to_json());
    return Json{{"ok", ok}, {"items", list}, {"unread", unread}, {"lead", lead}};
}

std::filesystem::path notes_path() { return core::resource_root() / "config" / "notes.json"; }

// Tries a plain number first and an ISO date second. 0 stands for no usable time, and infinities
// and NaN also end up as 0.
double read_note_time(const Json& value) {
    if (value.is_number()) {
        const double at = value.get<double>();
        return std::isfinite(at) ? at : 0;
    }
    if (!value.is_string()) return 0;
    const std::string text(trim_view(value.get<std::string>()));
    if (text.empty()) return 0;
    try {
        std::size_t used = 0;
        const double at = std::stod(text, &used);
        // The whole text must be used up: for "2024-05-01" stod reads only 2024 and stops at the
        // dash, so the text goes on to iso_time.
        if (used == text.size() && std::isfinite(at)) return at;
    } catch (const std::exception&) {
    }
    return iso_time(text).value_or(0);
}

// Returns a copy of the cached notes, parsed again only when the file's size or write time differs
// from the cached stamp.
std::vector<AlertNote> load_notes() {
    static std::mutex mutex;
    static NotesCache cache;
    const std::filesystem::path path = notes_path();
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error) return {};  // no file, no notes
    const auto written = std::filesystem::last_write_time(path, error);
    if (error) return {};
    // Covers the comparison, the reading and the copy made for the return value, so no caller sees
    // the cache half replaced.
    std::lock_guard lock(mutex);
    if (cache.read && cache.size == size && cache.written == written) return cache.notes;
    const std::optional<std::string> text = read_file(path);
    // A failed read leaves the cache and its stamp alone, so the next call tries again.
    if (!text) {
        log()->warn("notes.json unreadable: {}", path.string());
        return {};
    }
    // The stamp was taken before the read. If the file changes in between, the stored stamp is the
    // older one and the next call reads again. Malformed text is cached as an empty list, so its
    // warning is not repeated until the stamp moves.
    cache = {.read = true, .size = size, .written = written, .notes = notes_from_text(*text)};
    return cache.notes;
}

AlertInbox inbox(const std::vector<persist::EventRow>& events) {
    return inbox(events, load_notes());
}

// Joins notes, asks and catches. Notes are unread by id and catches by time, so a newly added note
// shows as unread even when it carries an old date.
AlertInbox inbox(const std::vector<persist::EventRow>& events,
                 const std::vector<AlertNote>& notes) {
    const Json state = persist::load_state();
    const std::vector<std::string> seen = id_list(state, persist::state::NOTES_SEEN_IDS);
    const Json* seen_at_value = persist::member(state, persist::state::ALERTS_SEEN_AT);
    // With no saved time this is 0, which leaves every catch with a positive time unread.
    const double seen_at = seen_at_value == nullptr ? 0 : read_note_time(*seen_at_value);

    std::vector<AlertItem> items;
    for (const AlertNote& note : notes)
        items.push_back({.id = "note:" + note.id,
                         .kind = "note",
                         .kicker = kicker_of("note"),
                         .title = note.title,
                         .line = note.body,
                         .at = note.at,
                         .unread = !holds(seen, note.id)});
    add_asks(items);
    for (const Group& group : group_catches(events)) items.push_back(catch_item(group, seen_at));
    // Unread items come before read ones whatever their age, and the newest comes first within
    // each part. Ties keep the order in which they were added: notes, asks, catches.
    std::stable_sort(items.begin(), items.end(), [](const AlertItem& a, const AlertItem& b) {
        if (a.unread != b.unread) return a.unread;
        return a.at > b.at;
    });

    AlertInbox out;
    // The count and the lead both read `items`, so they must be set before it is moved out.
    out.unread = static_cast<int>(
        std::count_if(items.begin(), items.end(), [](const AlertItem& i) { return i.unread; }));
    out.lead = std::string(items.empty() ? LEAD_EMPTY : LEAD);
    out.items = std::move(items);
    return out;
}

// Saves the time and the ids in one update. The id list replaces the old one, so ids of notes no
// longer in the file drop out.
bool mark_seen() {
    std::vector<std::string> ids;
    for (const AlertNote& note : load_notes()) ids.push_back(note.id);
    return persist::try_save_state(persist::StateUpdates()
                                       .set(persist::state::ALERTS_SEEN_AT, now())
                                       .set(persist::state::NOTES_SEEN_IDS, ids)
                                       .json())
        .ok;
}

// Sends at most one toast per call; with two fresh notes, the next call takes the second.
bool toast_unread_notes() {
    const Json state = persist::load_state();
    const std::vector<std::string> seen = id_list(state, persist::state::NOTES_SEEN_IDS);
    std::vector<std::string> toasted = id_list(state, persist::state::NOTES_TOASTED_IDS);
    const std::vector<AlertNote> notes = load_notes();
    // The notes are sorted newest first, so the first match is the newest.
    const auto fresh = std::find_if(notes.begin(), notes.end(), [&](const AlertNote& note) {
        return !holds(seen, note.id) && !holds(toasted, note.id);
    });
    if (fresh == notes.end()) return false;
    const std::shared_ptr<flow::Notifier> notifier = flow::get_notifier();
    const bool sent =
        notifier != nullptr && hook::attempt(
                                   {LOGGER, "note toast", fresh->id},
                                   [&] {
                                       return notifier->show_toast({.title = fresh->title,
                                                                    .line = fresh->body,
                                                                    .key = "note:" + fresh->id,
                                                                    .category = "info",
                                                                    .seconds = NOTE_TOAST_SECONDS});
                                   },
                                   false);
    // The id is recorded only after a successful hand-over, so a note whose toast was not sent is
    // tried again on the next call.
    if (!sent) return false;
    toasted.push_back(fresh->id);
    std::sort(toasted.begin(), toasted.end());
    persist::save_state(
        persist::StateUpdates().set(persist::state::NOTES_TOASTED_IDS, toasted).json());
    return true;
}

}  // namespace kiv::act
