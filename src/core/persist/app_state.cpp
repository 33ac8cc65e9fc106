#include "core/persist/app_state.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <system_error>

#include "common/crypto.h"
#include "common/json_writer.h"
#include "common/logging.h"
#include "common/text.h"
#include "core/persist/secret_box.h"
#include "core/settings/folders.h"
#include "platform/atomic_file.h"
#include "platform/file_access.h"

namespace kiv::persist {
namespace fs = std::filesystem;
namespace {

const Json& family_defaults() {
    static const Json family = {
        {"codeword", ""},
        {"codeword_box", ""},
        {"contacts", Json::array()},
        {"contacts_box", ""},
        {"help_mode", "slm"},
        {"message_fee_usd", 0},
        {"rule", "Kiv slows rushed gift-card, remote, and download moments. Ask Kiv if you want."},
        {"house_key_unread", false},
    };
    return family;
}

Json build_defaults() {
    const Json empty_list = Json::array();
    const Json empty_object = Json::object();
    return Json{
        {"state_version", STATE_VERSION},
        {"privacy_notice_acknowledged", false},
        {"device_privacy_watch", true},
        {"device_privacy_lock_ack", false},
        {"hide_sensors_on_check", true},
        {"device_hides", empty_list},
        {"device_app_hides", empty_list},
        {"chrome_device_locks", {{"camera", false}, {"mic", false}, {"location", false}}},
        {"hold_quiet_mode", "soft"},
        {"hold_start_with_windows", true},
        {"hold_first_run_done", false},
        {"fire_drill_done", false},
        {"fire_drill_started_at", 0},
        {"last_feed_line", ""},
        {"feed_highlights", empty_list},
        {"family", family_defaults()},
        {"api_token_box", ""},
        {"witness_key_box", ""},
        {"witness_pub", ""},
        {"hold_decisions", empty_list},
        {"held_count_week", 0},
        {"held_week_start", 0},
        {"vault_held_count", 0},
        {"quiet_day_streak", 0},
        {"quiet_day_last", ""},
        {"last_all_clear_toast_day", ""},
        {"alerts_seen_at", 0},
        {"notes_seen_ids", empty_list},
        {"notes_toasted_ids", empty_list},
        {"xp", 0},
        {"level", 1},
        {"unlocked_rewards", empty_list},
        {"rewards_ui_enabled", false},
        {"edge_bar_enabled", false},
        {"notifications_enabled", true},
        {"activity_notifications_enabled", true},
        {"last_xp_day", ""},
        {"last_vault_day", ""},
        {"pending_level_up", nullptr},
        {"system_dns_shield", false},
        {"system_dns_listen_port", 5533},
        {"comfort_softened_until", 0},
        {"comfort_softened_reason", ""},
        {"comfort_eased_hosts", empty_object},
        {"trap_look_depth", "look"},
        {"blocklist_mode", "fast"},
        {"session_go_on", empty_object},
        {"last_opened_at", 0},
        {"trusted_money_hosts", empty_list},
        {"familiar_hosts", empty_object},
        {"moment_ring", empty_list},
        {"soft_cases", empty_list},
        {"check_misses", empty_list},
        {"quiet_fix_hosts", empty_object},
        {"quiet_site_pending", empty_object},
        {"quiet_site_decisions", empty_object},
        {"comfort_never_starve", empty_list},
        {"event_retention_days", 14},
        {"attack_growth", {{"hosts", empty_object}, {"total_hits", 0}}},
    };
}

// The keys a session reset keeps: lasting choices, secrets and the installation key.
constexpr std::array<std::string_view, 23> RESET_KEEPS = {
    "family",
    "witness_pub",
    "api_token_box",
    "blocklist_mode",
    "fire_drill_done",
    "hold_quiet_mode",
    "trap_look_depth",
    "witness_key_box",
    "edge_bar_enabled",
    "system_dns_shield",
    "rewards_ui_enabled",
    "system_dns_previous",
    "hold_first_run_done",
    "device_privacy_watch",
    "event_retention_days",
    "hide_sensors_on_check",
    "notifications_enabled",
    "system_dns_listen_port",
    "device_privacy_lock_ack",
    "hold_start_with_windows",
    "privacy_notice_acknowledged",
    "activity_notifications_enabled",
    "privacy_notice_acknowledged_at",
};

constexpr std::size_t CODEWORD_MAX = 64;
constexpr std::size_t CONTACTS_MAX = 3;
constexpr std::size_t CONTACT_NAME_MAX = 80;
constexpr std::size_t CONTACT_PHONE_MAX = 40;

// Guards the cache and every write of the file. Taken only by this file's functions, and never
// held while a caller's code runs.
std::mutex& state_mutex() {
    static std::mutex mutex;
    return mutex;
}

struct Cache {
    fs::path path;
    std::optional<fs::file_time_type> mtime;
    bool filled = false;
    bool file_unparsable = false;  // the file on disk is not a state document
    Json document;
    // Counts each change of `document` (a write, or a reload after another process wrote), so
    // `update_state` can tell whether its read is still the latest.
    std::uint64_t generation = 0;
};

std::atomic<std::uint64_t>& writes_done() {
    static std::atomic<std::uint64_t> writes{0};
    return writes;
}

// Guarded by state_mutex().
Cache& cache() {
    static Cache instance;
    return instance;
}

// Seals a plain codeword or contact list; gives true when the record changed.
bool seal_family(Json& family) {
    for (const char* key : {"codeword_box", "contacts_box"}) {
        if (!family.contains(key)) family[key] = "";
    }
    if (!family.contains("house_key_unread")) family["house_key_unread"] = false;

    bool changed = false;
    const std::string plain = trim(string_member(family, "codeword"));
    if (!plain.empty()) {
        if (string_member(family, "codeword_box").empty()) {
            if (auto box = seal(plain)) {
                family["codeword_box"] = *box;
                family["codeword"] = "";
                changed = true;
            }
        } else {
            family["codeword"] = "";
            changed = true;
        }
    }
    const Json* contacts = find_member(family, "contacts");
    if (contacts != nullptr && contacts->is_array() && !contacts->empty()) {
        if (string_member(family, "contacts_box").empty()) {
            Json first = Json::array();
            for (std::size_t i = 0; i < contacts->size() && i < CONTACTS_MAX; ++i)
                first.push_back((*contacts)[i]);
            if (auto box = seal(write_json(first, REPLY_JSON))) {
                family["contacts_box"] = *box;
                family["contacts"] = Json::array();
                changed = true;
            }
        } else {
            family["contacts"] = Json::array();
            changed = true;
        }
    }
    return changed;
}

int version_of(const Json& document) {
    const Json* v = find_member(document, "state_version");
    if (v == nullptr || !v->is_number()) return 0;
    return v->get<int>();
}

// Writes `document` whole. Keeps a file that was not a state document once, as ".bad".
Status write_document(Cache& c, const Json& document) {
    const fs::path& path = c.path;
    make_private_dirs(path.parent_path());
    if (c.file_unparsable) {
        fs::path bad = path;
        bad += ".bad";
        std::error_code ec;
        if (!fs::exists(bad, ec)) fs::rename(path, bad, ec);
    }
    Status written = write_file_atomic(path, write_json(document, STATE_FILE_JSON));
    if (written.ok()) {
        c.file_unparsable = false;
        c.mtime = modified_time(path);
        c.document = document;
        c.filled = true;
        ++c.generation;
        writes_done().fetch_add(1, std::memory_order_release);
    }
    return written;
}

// Brings the cache up to date with the file. Caller holds state_mutex().
Cache& refreshed() {
    Cache& c = cache();
    const fs::path path = state_path();
    const std::optional<fs::file_time_type> time = modified_time(path);
    if (c.filled && c.path == path && c.mtime == time) return c;

    c.path = path;
    c.mtime = time;
    c.filled = true;
    ++c.generation;
    c.file_unparsable = false;
    c.document = state_defaults();
    if (!time) return c;

    const std::optional<std::string> text = read_file(path);
    std::optional<Json> stored = text ? parse_json(*text) : std::nullopt;
    if (!stored || !stored->is_object()) {
        c.file_unparsable = text.has_value();
        return c;
    }
    Json document = state_defaults();
    for (auto& [key, value] : stored->items()) document[key] = value;

    const Json* family = find_member(*stored, "family");
    if (family == nullptr || !family->is_object()) {
        document["family"] = family_defaults();
    } else {
        Json merged = family_defaults();
        for (auto& [key, value] : family->items()) merged[key] = value;
        const bool changed = seal_family(merged);
        document["family"] = merged;
        if (changed) {
            Json written = document;
            written["state_version"] = STATE_VERSION;
            if (write_document(c, written).ok()) protect_state_file();
        }
    }
    if (version_of(document) < STATE_VERSION) document["state_version"] = STATE_VERSION;
    c.document = document;
    return c;
}

Json clean_contacts(const Json& given) {
    Json out = Json::array();
    if (!given.is_array()) return out;
    for (std::size_t i = 0; i < given.size() && i < CONTACTS_MAX; ++i) {
        const Json& entry = given[i];
        if (!entry.is_object()) continue;
        const std::string name = utf8_prefix(trim(string_member(entry, "name")), CONTACT_NAME_MAX);
        const std::string phone =
            utf8_prefix(trim(string_member(entry, "phone")), CONTACT_PHONE_MAX);
        if (name.empty() && phone.empty()) continue;
        out.push_back({{"name", name}, {"phone", phone}});
    }
    return out;
}

Json object_entries(const Json& list) {
    Json out = Json::array();
    for (const Json& entry : list) {
        if (out.size() == CONTACTS_MAX) break;
        if (entry.is_object()) out.push_back(entry);
    }
    return out;
}

}  // namespace

fs::path state_path() { return core::data_dir() / "app_state.json"; }

std::uint64_t state_writes() { return writes_done().load(std::memory_order_acquire); }

const Json& state_defaults() {
    static const Json defaults = build_defaults();
    return defaults;
}

Json load_state() {
    std::lock_guard lock(state_mutex());
    return refreshed().document;
}

Json get(std::string_view key, const Json& fallback) {
    std::lock_guard lock(state_mutex());
    const Json* value = find_member(refreshed().document, key);
    return value != nullptr ? *value : fallback;
}

namespace {

// Caller holds state_mutex().
StateSave save_locked(Cache& c, const Json& updates) {
    Json document = c.document;
    if (updates.is_object()) {
        for (auto& [key, value] : updates.items()) document[key] = value;
    }
    document["state_version"] = STATE_VERSION;
    if (Json* family = &document["family"]; family->is_object()) seal_family(*family);

    const Status written = write_document(c, document);
    if (!written.ok()) {
        log::get("app_state")->warn("could not save app state: {}", written.detail);
        return {false, document, written.detail};
    }
    protect_state_file();
    return {true, document, {}};
}

}  // namespace

StateSave try_save_state(const Json& updates) {
    std::lock_guard lock(state_mutex());
    return save_locked(refreshed(), updates);
}

Json save_state(const Json& updates) { return try_save_state(updates).document; }

Json patch(std::string_view key, Json value) {
    Json updates = Json::object();
    updates[std::string(key)] = std::move(value);
    return save_state(updates);
}

StateSave update_state(const std::function<Json(const Json&)>& change) {
    // Optimistic: read, let `change` work unlocked, and write only if the document is still the
    // one it read; otherwise another save won the race and `change` runs again on its result.
    // Each lost round means someone else's save landed, so the loop always makes progress.
    while (true) {
        Json document;
        std::uint64_t read_generation = 0;
        {
            std::lock_guard lock(state_mutex());
            const Cache& c = refreshed();
            document = c.document;
            read_generation = c.generation;
        }
        const Json updates = change(document);
        std::lock_guard lock(state_mutex());
        Cache& c = refreshed();
        if (c.generation != read_generation) continue;
        if (!updates.is_object() || updates.empty()) return {true, c.document, {}};
        return save_locked(c, updates);
    }
}

Json update(std::string_view key, const std::function<Json(Json)>& change) {
    Json value;
    update_state([&](const Json& document) {
        const Json* current = find_member(document, key);
        value = change(current != nullptr ? *current : Json());
        Json updates = Json::object();
        updates[std::string(key)] = value;
        return updates;
    });
    return value;
}

Json reset_session_to_normal() {
    std::lock_guard lock(state_mutex());
    Cache& c = refreshed();
    Json document = state_defaults();
    for (std::string_view key : RESET_KEEPS) {
        if (const Json* kept = find_member(c.document, key)) document[std::string(key)] = *kept;
    }
    const Status written = write_document(c, document);
    if (!written.ok()) {
        log::get("app_state")->warn("could not save app state: {}", written.detail);
    } else {
        protect_state_file();
    }
    return document;
}

FamilyCodeword family_codeword() {
    const Json family = get("family");
    const std::string box = string_member(family, "codeword_box");
    if (!box.empty()) {
        const Opened opened = open_box(box);
        if (opened.failed || !opened.text) return {"", true};
        return {trim(*opened.text), false};
    }
    const Json* unread = find_member(family, "house_key_unread");
    return {trim(string_member(family, "codeword")),
            unread != nullptr && unread->is_boolean() && unread->get<bool>()};
}

bool family_codeword_matches(std::string_view given) {
    const FamilyCodeword stored = family_codeword();
    if (stored.unreadable) return false;
    // Hashes first, so the comparison takes the same time whatever the two lengths are.
    return constant_time_equals(sha256(utf8_prefix(trim(given), CODEWORD_MAX)),
                                sha256(stored.word));
}

FamilyContacts family_contacts() {
    const Json family = get("family");
    const std::string box = string_member(family, "contacts_box");
    if (!box.empty()) {
        const Opened opened = open_box(box);
        if (opened.failed || !opened.text) return {Json::array(), true};
        const std::optional<Json> parsed = parse_json(*opened.text);
        if (!parsed) return {Json::array(), true};
        if (!parsed->is_array()) return {Json::array(), false};
        return {object_entries(*parsed), false};
    }
    const Json* plain = find_member(family, "contacts");
    if (plain != nullptr && plain->is_array()) return {object_entries(*plain), false};
    return {Json::array(), false};
}

namespace {

// Seals `plain` into the family record's `box_key` (an empty text empties it) and gives
// `settle` the record to finish, all in one `update_state`. Nothing is saved when sealing fails.
StateSave seal_into_family(const std::string& plain, const char* box_key,
                           const std::function<void(Json&)>& settle) {
    std::string error;
    StateSave saved = update_state([&](const Json& document) {
        error.clear();
        const Json* stored = find_member(document, "family");
        Json family = stored != nullptr && stored->is_object() ? *stored : family_defaults();
        std::string box;
        if (!plain.empty()) {
            const Result<std::string> sealed = seal_ok(plain);
            if (!sealed.ok()) {
                error = sealed.status.detail;
                return Json::object();
            }
            box = sealed.value;
        }
        family[box_key] = box;
        settle(family);
        return Json{{"family", std::move(family)}};
    });
    if (!error.empty()) return {false, std::move(saved.document), std::move(error)};
    return saved;
}

}  // namespace

StateSave set_family_codeword(std::string_view word) {
    return seal_into_family(utf8_prefix(trim(word), CODEWORD_MAX), "codeword_box",
                            [](Json& family) {
                                family["codeword"] = "";
                                family["house_key_unread"] = false;
                            });
}

StateSave set_family_contacts(const Json& contacts) {
    const Json cleaned = clean_contacts(contacts);
    return seal_into_family(cleaned.empty() ? std::string() : write_json(cleaned, REPLY_JSON),
                            "contacts_box",
                            [](Json& family) { family["contacts"] = Json::array(); });
}

void owner_only(const fs::path& path) {
    const Status restricted = platform::restrict_to_owner(path);
    if (!restricted.ok())
        log::get("app_state")->debug("owner-only ACL skipped: {}", restricted.text());
}

void protect_state_file() { owner_only(state_path()); }

namespace {

// Why nothing can be kept in `folder`, or "" when a file can be written there.
std::string unusable_because(const fs::path& folder) {
    std::error_code ec;
    if (!make_private_dirs(folder)) {
        return fs::exists(folder, ec) && !fs::is_directory(folder, ec) ? "it is not a folder"
                                                                       : "it cannot be created";
    }
    const fs::path probe = folder / ".kiv_write_check";
    const Status written = write_file_atomic(probe, "");
    fs::remove(probe, ec);
    return written.ok() ? std::string() : "nothing can be written in it: " + written.detail;
}

}  // namespace

void harden_data_dir(const std::optional<fs::path>& root) {
    const fs::path folder = root ? *root : state_path().parent_path();
    if (const std::string why = unusable_because(folder); !why.empty()) {
        static std::once_flag said;
        std::call_once(said, [&] {
            log::get("app_state")
                ->error(
                    "The data folder {} cannot be used ({}): the signed event log is off, "
                    "and the settings, rules and approved sites changed in Kiv are not kept",
                    folder.string(), why);
        });
        return;
    }
    owner_only(folder);
    for (const char* name :
         {"app_state.json", "app_state.json.bad", "events.db", "events.db-wal", "events.db-shm",
          "log_head.json", ".kiv_fb.bin", ".kiv_witness.json", "blocklists", "runtime"}) {
        owner_only(folder / name);
    }
}

}  // namespace kiv::persist
