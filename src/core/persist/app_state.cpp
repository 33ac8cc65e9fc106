#include "core/persist/app_state.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "common/guarded.h"
#include "common/json_writer.h"
#include "common/logging.h"
#include "core/persist/data_folder.h"
#include "core/persist/family_secrets.h"
#include "core/persist/state_damage.h"
#include "core/settings/folders.h"
#include "platform/atomic_file.h"

namespace kiv::persist {
namespace fs = std::filesystem;
namespace {

Json build_defaults() {
    Json document = Json::object();
    for (const StateKeyName& key : state::BUILT_IN)
        document[std::string(key.name)] = *parse_json(key.built_in);
    return document;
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

// Its lock guards every write of the file too. Taken only by this file's functions, and never
// held while a caller's code runs.
Guarded<Cache>& cache() {
    static Guarded<Cache> instance;
    return instance;
}

int version_of(const Json& document) {
    const Json* v = member(document, state::VERSION);
    if (v == nullptr || !v->is_number()) return 0;
    return v->get<int>();
}

// Writes `document` whole. A damaged file it replaces is kept first as a numbered copy.
Status write_document(Cache& c, const Json& document) {
    const fs::path& path = c.path;
    make_private_dirs(path.parent_path());
    if (c.file_unparsable) {
        const Result<fs::path> kept = keep_damaged_copy(path);
        if (kept.ok()) {
            c.file_unparsable = false;
            log::get("app_state")
                ->warn("The damaged state file is kept as {}", kept.value.filename().string());
        } else {
            log::get("app_state")
                ->error("The damaged state file {} could not be kept ({}) and is replaced",
                        path.string(), kept.status.detail);
        }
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

// Says that the file at c.path is no state document, so the defaults Kiv goes on with are never
// taken for the person's choices. The file stays until the next save keeps it as a copy: every
// process that reads it in the meantime (the engine, the watch) says so in its own log. Caller
// holds the cache's lock.
void say_damaged(const Cache& c, const std::optional<std::string>& text, bool is_json) {
    const std::string why = !text     ? "it cannot be read"
                            : is_json ? "it is not a JSON object"
                                      : "it is not JSON";
    const std::vector<std::string_view> lost =
        text ? keys_named_in(*text) : std::vector<std::string_view>{};
    log::get("app_state")
        ->error(
            "The state file {} is damaged ({}): Kiv goes on from the defaults and keeps the "
            "file as a numbered copy when it next saves. Lost with it: {}",
            c.path.string(), why,
            lost.empty() ? "nothing Kiv can name" : fmt::format("{}", fmt::join(lost, ", ")));
}

// Brings the cache up to date with the file. Caller holds the cache's lock.
Cache& refreshed(Cache& c) {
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
        c.file_unparsable = true;
        say_damaged(c, text, stored.has_value());
        return c;
    }
    Json document = state_defaults();
    for (auto& [key, value] : stored->items()) document[key] = value;

    const Json* family = member(*stored, state::FAMILY);
    if (family == nullptr || !family->is_object()) {
        put(document, state::FAMILY, family_defaults());
    } else {
        Json merged = family_defaults();
        for (auto& [key, value] : family->items()) merged[key] = value;
        const bool changed = seal_family(merged);
        put(document, state::FAMILY, merged);
        if (changed) {
            Json written = document;
            put(written, state::VERSION, STATE_VERSION);
            if (write_document(c, written).ok()) protect_state_file();
        }
    }
    if (version_of(document) < STATE_VERSION) put(document, state::VERSION, STATE_VERSION);
    c.document = document;
    return c;
}

}  // namespace

fs::path state_path() { return core::data_dir() / "app_state.json"; }

std::uint64_t state_writes() { return writes_done().load(std::memory_order_acquire); }

const Json& state_defaults() {
    static const Json defaults = build_defaults();
    return defaults;
}

Json load_state() {
    auto held = cache().lock();
    return refreshed(*held).document;
}

bool state_file_damaged() {
    auto held = cache().lock();
    return refreshed(*held).file_unparsable;
}

Json get(const StateKeyName& key, const Json& fallback) {
    auto held = cache().lock();
    const Json* value = member(refreshed(*held).document, key);
    return value != nullptr ? *value : fallback;
}

namespace {

// Caller holds the cache's lock.
StateSave save_locked(Cache& c, const Json& updates,
                      std::initializer_list<StateKeyName> drop = {}) {
    Json document = c.document;
    if (updates.is_object()) {
        for (auto& [key, value] : updates.items()) document[key] = value;
    }
    for (const StateKeyName& key : drop) document.erase(std::string(key.name));
    put(document, state::VERSION, STATE_VERSION);
    if (Json* family = &document[std::string(state::FAMILY.name)]; family->is_object())
        seal_family(*family);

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
    auto held = cache().lock();
    return save_locked(refreshed(*held), updates);
}

StateSave try_save_state(const Json& updates, std::initializer_list<StateKeyName> drop) {
    auto held = cache().lock();
    return save_locked(refreshed(*held), updates, drop);
}

Json save_state(const Json& updates) { return try_save_state(updates).document; }

StateSave update_state(const std::function<Json(const Json&)>& change) {
    // Optimistic: read, let `change` work unlocked, and write only if the document is still the
    // one it read; otherwise another save won the race and `change` runs again on its result.
    // Each lost round means someone else's save landed, so the loop always makes progress.
    while (true) {
        Json document;
        std::uint64_t read_generation = 0;
        cache().with([&](Cache& held) {
            const Cache& c = refreshed(held);
            document = c.document;
            read_generation = c.generation;
        });
        const Json updates = change(document);
        auto held = cache().lock();
        Cache& c = refreshed(*held);
        if (c.generation != read_generation) continue;
        if (!updates.is_object() || updates.empty()) return {true, c.document, {}};
        return save_locked(c, updates);
    }
}

Json update(const StateKeyName& key, const std::function<Json(Json)>& change) {
    Json value;
    update_state([&](const Json& document) {
        const Json* current = member(document, key);
        value = change(current != nullptr ? *current : Json());
        Json updates = Json::object();
        updates[std::string(key.name)] = value;
        return updates;
    });
    return value;
}

Json reset_session_to_normal() {
    auto held = cache().lock();
    Cache& c = refreshed(*held);
    Json document = state_defaults();
    for (const StateKeyName& key : state::RESET_KEEPS) {
        if (const Json* kept = member(c.document, key)) document[std::string(key.name)] = *kept;
    }
    const Status written = write_document(c, document);
    if (!written.ok()) {
        log::get("app_state")->warn("could not save app state: {}", written.detail);
    } else {
        protect_state_file();
    }
    return document;
}

void protect_state_file() { owner_only(state_path()); }

}  // namespace kiv::persist
