/*
 * Gathers what is kept on this PC into one readable JSON document. export_local_data loads the app
 * state once and picks sections from it, then adds the event log with its seal, the trap memory
 * from its database, the cloak memory from its file and the family contacts. A source that is
 * absent or unreadable gives an empty section instead of failing the export. redacted_state
 * supplies a copy of the whole state without its sealed boxes and the codeword.
 */
#include "core/act/local_export.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>

#include <SQLiteCpp/SQLiteCpp.h>

#include "common/logging.h"
#include "common/text.h"
#include "core/act/compliance.h"
#include "core/persist/app_state.h"
#include "core/persist/family_secrets.h"
#include "core/settings/folders.h"
#include "core/trackers/lists/blocklist_files.h"
#include "platform/atomic_file.h"

namespace kiv::act {
namespace fs = std::filesystem;
namespace {

// Goes out as `sealed_note`, beside `sealed: false`, so the warning travels with the data.
constexpr std::string_view NOT_SEALED =
    "This file is not sealed or encrypted. Anyone who has it can read it, so keep it "
    "somewhere only you can open.";

bool is_secret_key(std::string_view key) {
    // Matches "box" and names ending in "_box": "codeword_box" is dropped, "mailbox" is kept.
    return key == "box" || (key.size() > 4 && key.substr(key.size() - 4) == "_box");
}

// Walks objects and arrays to any depth. A matching key goes with everything below it, whatever
// its type.
void drop_secrets(Json& value) {
    if (value.is_object()) {
        for (auto it = value.begin(); it != value.end();) {
            if (is_secret_key(it.key())) {
                // erase() returns the next member, so the iterator is advanced only in the other
                // branch; advancing here too would skip a member unchecked.
                it = value.erase(it);
            } else {
                drop_secrets(it.value());
                ++it;
            }
        }
    } else if (value.is_array()) {
        for (Json& item : value) drop_secrets(item);
    }
}

// The fallback also sets the type expected. If the familiar hosts were stored as an array, the
// export shows the empty object instead, so a section keeps its shape for whoever reads it.
Json stored_or(const Json& document, const persist::StateKeyName& key, Json fallback) {
    const Json* value = persist::member(document, key);
    if (value == nullptr || value->type() != fallback.type()) return fallback;
    return *value;
}

// Keeps numbers as numbers and NULL as null; without the checks getString() would turn them all
// into text.
Json text_column(SQLite::Column column) {
    if (column.isNull()) return nullptr;
    if (column.isInteger()) return column.getInt64();
    if (column.isFloat()) return column.getDouble();
    return column.getString();
}

// Bound limits only; the file is opened read-only beside the trap memory's own connection.
Json trap_section() {
    // Starts with all three lists empty, so the keys are there even when the database is missing
    // or fails.
    Json section = {{"observations", Json::array()},
                    {"shapes", Json::array()},
                    {"forgotten_hosts", Json::array()}};
    const fs::path path = core::data_dir() / "trap_memory.db";
    std::error_code missing;
    if (!fs::exists(path, missing)) return section;
    try {
        // Read-only mode also means that opening never creates the file.
        SQLite::Database db(path.string(), SQLite::OPEN_READONLY);
        // Waits up to 3 seconds for a lock held by another connection before the query fails.
        db.setBusyTimeout(3000);
        Json observations = Json::array();
        SQLite::Statement obs(
            db, "SELECT at, host, decision, backed, look FROM trap_obs ORDER BY at DESC LIMIT ?");
        // The limit applies to each of the three queries separately, and the newest rows are the
        // ones kept.
        obs.bind(1, EXPORT_TRAP_ROWS);
        while (obs.executeStep())
            observations.push_back({{"at", text_column(obs.getColumn(0))},
                                    {"host", text_column(obs.getColumn(1))},
                                    {"decision", text_column(obs.getColumn(2))},
                                    {"backed", text_column(obs.getColumn(3))},
                                    {"look", text_column(obs.getColumn(4))}});
        Json shapes = Json::array();
        SQLite::Statement shape(
            db, "SELECT shape_key, fields, at, hits FROM trap_shapes ORDER BY at DESC LIMIT ?");
        shape.bind(1, EXPORT_TRAP_ROWS);
        while (shape.executeStep())
            shapes.push_back({{"shape_key", text_column(shape.getColumn(0))},
                              {"fields", text_column(shape.getColumn(1))},
                              {"at", text_column(shape.getColumn(2))},
                              {"hits", text_column(shape.getColumn(3))}});
        Json forgotten = Json::array();
        SQLite::Statement forgot(db, "SELECT host FROM trap_forgot ORDER BY at DESC LIMIT ?");
        forgot.bind(1, EXPORT_TRAP_ROWS);
        while (forgot.executeStep()) forgotten.push_back(text_column(forgot.getColumn(0)));
        // Assigned only after all three queries have finished. If the last one throws, the section
        // stays empty instead of holding some lists and lacking others.
        section = {{"observations", std::move(observations)},
                   {"shapes", std::move(shapes)},
                   {"forgotten_hosts", std::move(forgotten)}};
    } catch (const std::exception& e) {
        // The failure is only logged, and the rest of the export goes on.
        log::get("compliance")->debug("trap memory not exported: {}", e.what());
    }
    return section;
}

Json cloak_section() {
    const std::optional<std::string> text = read_file(trackers::cloaked_remember_path());
    const std::optional<Json> parsed = text ? parse_json(*text) : std::nullopt;
    // A missing file, broken JSON or a value that is not an object all give an empty object.
    return parsed && parsed->is_object() ? *parsed : Json::object();
}

Json family_section(const Json& document, bool with_contacts) {
    const Json family = stored_or(document, persist::state::FAMILY, Json::object());
    // Opened even when the contacts are not wanted, because `contacts_locked` reports whether
    // opening them failed.
    const persist::FamilyContacts opened = persist::family_contacts();
    // The codeword itself is not given, only whether its box holds anything besides blanks.
    return {{"has_codeword", !trim_view(string_member(family, "codeword_box")).empty()},
            {"contacts_locked", opened.failed},
            {"contacts_included", with_contacts},
            {"contacts", with_contacts ? opened.contacts : Json::array()}};
}

}  // namespace

Json redacted_state(const Json& document) {
    // Works on a copy, so the caller's document keeps its boxes.
    Json state = document;
    // Indexing creates the key when it is missing, so the result has a family object in every
    // case; a family value of another type is replaced by an empty one.
    Json& family = state[std::string(persist::state::FAMILY.name)];
    if (!family.is_object()) family = Json::object();
    // Removed by name, because "codeword" lacks the "_box" ending that drop_secrets looks for.
    family.erase("codeword");
    drop_secrets(state);
    return state;
}

Json export_local_data(persist::EventStore* store, ExportOptions options) {
    // A limit of 0 or less becomes 1, and one above EXPORT_EVENT_LIMIT is cut to it.
    const int limit = std::clamp(options.event_limit, 1, EXPORT_EVENT_LIMIT);
    // Loaded once and passed on, so the sections picked from it and the redacted copy show the
    // same moment.
    const Json document = persist::load_state();
    const Json family = family_section(document, options.with_contacts);

    Json events = Json::array();
    Json seal = Json::object();
    // Without a store the export still has both keys, as an empty list and an empty object.
    if (store != nullptr) {
        // Blocks until the store answers. Rows and seal come from the same call, so the seal
        // belongs with these rows.
        persist::EventExport exported = store->export_events(limit).get();
        for (const persist::EventRow& row : exported.rows) events.push_back(row.to_json());
        seal = exported.seal.to_json();
    }

    // Read without stored_or, since no one type is expected: whatever is stored is passed on, and
    // a missing value becomes null.
    const Json* acknowledged_at =
        persist::member(document, persist::state::PRIVACY_NOTICE_ACKNOWLEDGED_AT);
    // Nested braces whose members are all pairs starting with a text become JSON objects, so each
    // entry must stay a name and one value.
    return {
        {"export_version", 1},
        {"product", "Kiv"},
        {"generated_at", utc_stamp_now()},
        {"sealed", false},
        {"sealed_note", NOT_SEALED},
        {"compliance", compliance_record(store)},
        {"privacy",
         {{"acknowledged", stored_or(document, persist::state::PRIVACY_NOTICE_ACKNOWLEDGED, false)},
          {"acknowledged_at", acknowledged_at != nullptr ? *acknowledged_at : Json(nullptr)}}},
        {"settings",
         {{"hold_quiet_mode", stored_or(document, persist::state::HOLD_QUIET_MODE, "soft")},
          {"event_retention_days", get_retention_days()},
          {"device_privacy_watch",
           stored_or(document, persist::state::DEVICE_PRIVACY_WATCH, true)}}},
        {"learning",
         {{"familiar_hosts", stored_or(document, persist::state::FAMILIAR_HOSTS, Json::object())},
          {"check_misses", stored_or(document, persist::state::CHECK_MISSES, Json::array())},
          {"quiet_fix_hosts", stored_or(document, persist::state::QUIET_FIX_HOSTS, Json::object())},
          {"comfort_eased_hosts",
           stored_or(document, persist::state::COMFORT_EASED_HOSTS, Json::object())},
          {"trusted_money_hosts",
           stored_or(document, persist::state::TRUSTED_MONEY_HOSTS, Json::array())}}},
        {"family", family},
        {"hold_decisions", stored_or(document, persist::state::HOLD_DECISIONS, Json::array())},
        {"feed_highlights", stored_or(document, persist::state::FEED_HIGHLIGHTS, Json::array())},
        {"trap_memory", trap_section()},
        {"cloaked_remember", cloak_section()},
        {"events", std::move(events)},
        {"log_seal", std::move(seal)},
        {"redacted_state", redacted_state(document)},
        {"witness_public_key", stored_or(document, persist::state::WITNESS_PUB, "")},
    };
}

}  // namespace kiv::act
