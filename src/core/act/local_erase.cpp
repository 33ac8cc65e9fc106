/*
 * Empties the stores that a scope covers and reports what really became empty. erase_local_data
 * works through the event log, the app state, the learning memories and the cloak memory in that
 * order, and a failure in one does not stop the next. Each store that can be checked is read back
 * or judged by its save result, and its name goes into `failed` if it did not empty; that list
 * alone decides `ok`.
 */
#include "core/act/local_erase.h"

#include <filesystem>
#include <optional>

#include <fmt/format.h>

#include "common/clock.h"
#include "common/logging.h"
#include "common/text.h"
#include "core/act/compliance.h"
#include "core/persist/app_state.h"
#include "core/sense/trap/trap_memory.h"
#include "core/trackers/lists/blocklist_files.h"
#include "platform/atomic_file.h"

namespace kiv::act {
namespace fs = std::filesystem;
namespace {

auto logger() { return log::get("compliance"); }

bool list_empty(const Json* value) {
    // A value that is neither a list nor an object, such as a text or null, counts as empty.
    return value == nullptr || !(value->is_array() || value->is_object()) || value->empty();
}

// The key's built-in value: what an erased key holds again.
void put_built_in(Json& updates, const persist::StateKeyName& key) {
    const Json* value = persist::member(persist::state_defaults(), key);
    // A key with no built-in value is set to an empty array.
    updates[std::string(key.name)] = value != nullptr ? *value : Json::array();
}

// Writes "{}" when no list manager owns the file; then reads it back, since only what is on
// disk counts as erased.
bool memory_file_empty(const fs::path& path, bool written_by_manager) {
    // With a manager the file is left to it, since the caller has just told it to clear; this
    // function then only checks the outcome.
    if (!written_by_manager) {
        const Status written = write_file_atomic(path, "{}");
        if (!written.ok())
            logger()->warn("{} not erased: {}", path.filename().string(), written.detail);
    }
    std::error_code missing;
    // No file means nothing is remembered, which counts as erased.
    if (!fs::exists(path, missing)) return true;
    const std::optional<std::string> text = read_file(path);
    const std::optional<Json> parsed = text ? parse_json(*text) : std::nullopt;
    // Only an empty object passes. A file that cannot be read or parsed, or that holds "[]", is
    // reported as not erased.
    return parsed && parsed->is_object() && parsed->empty();
}

}  // namespace

Json EraseResult::to_json() const {
    // Nothing was touched for an unknown scope, so the scope, counts and time are left out.
    if (!ok && error == "bad_scope") return {{"ok", false}, {"error", error}};
    Json out = {{"ok", ok},
                {"scope", scope},
                {"cleared",
                 {{"events", cleared.events},
                  {"learning", cleared.learning},
                  {"feed", cleared.feed},
                  {"cloaked", cleared.cloaked}}},
                {"when", when}};
    if (!ok) {
        out["error"] = error;
        out["failed"] = failed;
    }
    return out;
}

EraseResult erase_local_data(std::string_view scope, persist::EventStore* store,
                             trackers::BlocklistManager* lists) {
    EraseResult result;
    // " ALL " is read as "all", and empty text means "history", the default.
    result.scope = to_lower_ascii(trim_view(scope));
    if (result.scope.empty()) result.scope = "history";
    const bool all = result.scope == "all";
    const bool history = all || result.scope == "history";
    const bool learning = all || result.scope == "learning";
    if (!history && !learning) {
        // Returns before any store is touched.
        result.error = "bad_scope";
        return result;
    }

    if (history && store != nullptr) {
        // Taken before the purge, so that the check below looks only at rows that the purge should
        // have removed.
        const double started = now();
        result.cleared.events = store->purge_all_events().get();
        // The purge answers 0 on failure too; the log read back tells the two apart. A row
        // from after the start is a new event, not one the erase left.
        if (!store->get_recent_activities({.limit = 1, .until = started}).get().empty())
            result.failed.push_back("events");
    }

    // Every state key of the scope in one write, so no reader sees half an erase.
    bool feed_had_rows = false;
    const persist::StateSave saved = persist::update_state([&](const Json& document) {
        Json updates = Json::object();
        if (history) {
            // Read from the same document that the update replaces, as the old rows are gone after
            // the save.
            feed_had_rows =
                !list_empty(persist::member(document, persist::state::FEED_HIGHLIGHTS)) ||
                !list_empty(persist::member(document, persist::state::HOLD_HIGHLIGHTS)) ||
                !string_member(document, persist::state::LAST_FEED_LINE.name).empty();
            put_built_in(updates, persist::state::FEED_HIGHLIGHTS);
            put_built_in(updates, persist::state::HOLD_HIGHLIGHTS);
            put_built_in(updates, persist::state::LAST_FEED_LINE);
        }
        // Hold decisions go only with "all"; a "history" erase keeps them.
        if (all) put_built_in(updates, persist::state::HOLD_DECISIONS);
        if (learning) {
            put_built_in(updates, persist::state::FAMILIAR_HOSTS);
            put_built_in(updates, persist::state::CHECK_MISSES);
            put_built_in(updates, persist::state::QUIET_FIX_HOSTS);
            put_built_in(updates, persist::state::ATTACK_GROWTH);
        }
        return updates;
    });
    if (!saved.ok) result.failed.push_back("app_state");
    // For "history" this is true only if there was something in the feed to remove: an empty feed
    // gives false although the save worked. For "all" the save alone decides.
    if (history) result.cleared.feed = saved.ok && (feed_had_rows || all);

    if (learning) {
        sense::purge_all();
        // The manager's own copy goes too, or its next remembered host writes it all back.
        if (lists != nullptr) lists->clear_attacks();
        // Must follow clear_attacks(), because with a manager this reads what the manager left on
        // disk.
        const bool attacks = memory_file_empty(trackers::attack_remember_path(), lists != nullptr);
        if (!attacks) result.failed.push_back("attack_remember");
        // Needs both halves: the state keys saved and the attack file empty.
        result.cleared.learning = saved.ok && attacks;
    }
    if (all) {
        if (lists != nullptr) lists->clear_cloaks();
        result.cleared.cloaked =
            memory_file_empty(trackers::cloaked_remember_path(), lists != nullptr);
        // As with the attack file, the manager is cleared first and the file is checked after.
        if (!result.cleared.cloaked) result.failed.push_back("cloaked_remember");
    }

    result.when = utc_stamp_now();
    // Not the same as the `cleared` flags: an empty feed leaves cleared.feed false while `ok` is
    // true.
    result.ok = result.failed.empty();
    if (!result.ok) {
        result.error = "erase_incomplete";
        logger()->warn("Erase of {} left data behind in: {}", result.scope,
                       fmt::format("{}", fmt::join(result.failed, ", ")));
    }
    return result;
}

}  // namespace kiv::act
