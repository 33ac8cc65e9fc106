// The state file app_state.json: one JSON document of the person's choices and the small stores
// of every subsystem. Safe from any thread: one process-wide lock, private to this module,
// serialises every read (with its cache refresh) and every merge and write; no caller's code
// ever runs under it. Callers always get copies.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"

namespace kiv::persist {

inline constexpr int STATE_VERSION = 2;
// Rows each writer of `feed_highlights` keeps, newest first.
inline constexpr std::size_t FEED_HIGHLIGHTS_KEEP = 12;

// DATA/app_state.json.
std::filesystem::path state_path();

// Counts Kiv's own writes of the state file, so a reader that keeps a copy of a key can tell at
// once that it moved without asking the file system each time.
std::uint64_t state_writes();

// The built-in document: 59 keys in file order.
const Json& state_defaults();

// A copy of the current document: the defaults overlaid by the file. Never fails.
Json load_state();

// One top-level value (a copy). `fallback` counts only for keys the defaults lack.
Json get(std::string_view key, const Json& fallback = nullptr);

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
Json patch(std::string_view key, Json value);

// Read-modify-write of the document: `change` gets a copy of the current document and gives the
// top-level keys to lay over it (an empty object saves nothing), and no save by anyone lands
// between that read and this write. `change` runs without the state lock, so it may seal, mint
// or read the state itself; when another save lands while it runs, it runs again on the newer
// document, so it must bear being repeated. Gives the save (ok with the current document when
// nothing was to be saved).
StateSave update_state(const std::function<Json(const Json&)>& change);

// `update_state` for one key: `change` gets a copy of the current value and gives the new one,
// which is saved. Gives the saved value.
Json update(std::string_view key, const std::function<Json(Json)>& change);

// Rewrites the document as the defaults, keeping the person's lasting choices and secrets.
Json reset_session_to_normal();

// Family codeword and contacts, sealed at rest.
struct FamilyCodeword {
    std::string word;
    bool unreadable = false;
};
struct FamilyContacts {
    Json contacts = Json::array();  // at most 3 objects {name, phone}
    bool failed = false;
};
FamilyCodeword family_codeword();
FamilyContacts family_contacts();
// `given`, trimmed and cut as a stored codeword is, equals the stored codeword; compared in
// constant time. False when the sealed codeword cannot be opened.
bool family_codeword_matches(std::string_view given);

// Store new family secrets sealed. On failure nothing is saved and `error` is
// "Could not protect secret on this PC".
StateSave set_family_codeword(std::string_view word);
StateSave set_family_contacts(const Json& contacts);

// Owner-only access for one file (0600) or folder (0700); nothing when the path is missing.
void owner_only(const std::filesystem::path& path);
void protect_state_file();

// Prepares the data folder (or `root`): creates it owner-only and restricts the files of history
// and secrets inside it. A folder that cannot be made or written in is named in one ERROR line
// per process, which says what will not work.
void harden_data_dir(const std::optional<std::filesystem::path>& root = std::nullopt);

}  // namespace kiv::persist
