// The state file app_state.json: one JSON document of the person's choices and the small stores
// of every subsystem. Safe from any thread: one process-wide lock, private to this module,
// serialises every read (with its cache refresh) and every merge and write; no caller's code
// ever runs under it. Callers always get copies.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "core/persist/state_keys.h"

namespace kiv::persist {

inline constexpr int STATE_VERSION = 2;
// Rows each writer of `feed_highlights` keeps, newest first.
inline constexpr std::size_t FEED_HIGHLIGHTS_KEEP = 12;

// DATA/app_state.json.
std::filesystem::path state_path();

// Counts Kiv's own writes of the state file, so a reader that keeps a copy of a key can tell at
// once that it moved without asking the file system each time.
std::uint64_t state_writes();

// The built-in document: the keys of state::BUILT_IN in file order.
const Json& state_defaults();

// A copy of the current document: the defaults overlaid by the file. Never fails.
Json load_state();

// The file on disk is there but is no state document (its next save keeps it as a copy).
bool state_file_damaged();

// One top-level value (a copy). `fallback` counts only for keys the defaults lack.
Json get(const StateKeyName& key, const Json& fallback = nullptr);

struct StateSave {
    bool ok = false;
    Json document;
    std::string error;
};

// Lays the top-level keys of `updates` over the current document, writes it whole and gives the
// merged document back (also when the write failed, which is logged).
Json save_state(const Json& updates);
// The same, telling whether the write reached the disk.
StateSave try_save_state(const Json& updates);
// The same, and removes the keys of `drop` from the document in that one write.
StateSave try_save_state(const Json& updates, std::initializer_list<StateKeyName> drop);
// `save_state` of one key.
template <class T, SavedAs<T> V>
Json patch(const StateKey<T>& key, V&& value) {
    Json updates = Json::object();
    put(updates, key, std::forward<V>(value));
    return save_state(updates);
}

// Read-modify-write of the document: `change` gets a copy of the current document and gives the
// top-level keys to lay over it (an empty object saves nothing), and no save by anyone lands
// between that read and this write. `change` runs without the state lock, so it may seal, mint
// or read the state itself; when another save lands while it runs, it runs again on the newer
// document, so it must bear being repeated. Gives the save (ok with the current document when
// nothing was to be saved).
StateSave update_state(const std::function<Json(const Json&)>& change);

// `update_state` for one key: `change` gets a copy of the current value and gives the new one,
// which is saved. Gives the saved value.
Json update(const StateKeyName& key, const std::function<Json(Json)>& change);

// Rewrites the document as the defaults, keeping the person's lasting choices and secrets.
Json reset_session_to_normal();

// Restricts the state file to its owner.
void protect_state_file();

}  // namespace kiv::persist
