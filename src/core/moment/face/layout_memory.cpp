/*
 * Scam-kit layout hashes are held in one process-wide map that mirrors a JSON file. Each public
 * call that touches the map takes the mutex and then calls read_once, so the file is loaded before
 * the first answer. remember makes room, sets the expiry and writes the map out while still
 * holding the lock; note_kit_warn builds on it and only logs a failed write. Expired entries may
 * stay in the map for a while, so every reader compares the expiry with the clock.
 */
#include "core/moment/face/layout_memory.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <mutex>

#include "common/clock.h"
#include "common/json.h"
#include "common/logging.h"
#include "common/text.h"
#include "core/moment/face/kit_page.h"
#include "core/settings/folders.h"
#include "platform/atomic_file.h"

namespace kiv::moment::layout_memory {
namespace {

struct Memory {
    std::mutex mutex;
    bool read = false;                    // guarded by mutex
    std::map<std::string, double> until;  // hash to expiry; guarded by mutex
};

Memory& memory() {
    static Memory held;
    return held;
}

// A number, or a text that is one whole number ("1767000000.5").
std::optional<double> as_number(const Json& value) {
    if (value.is_number()) return value.get<double>();
    if (!value.is_string()) return std::nullopt;
    const std::string text = trim(value.get<std::string>());
    double number = 0;
    // from_chars stops at the first character it cannot use, so the end check turns down "12
    // days". It also accepts "inf" and "nan", which the finite check removes.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() ||
        !std::isfinite(number)) {
        return std::nullopt;
    }
    return number;
}

// Entries with a non-empty key and a number later than now; anything else in the file is
// passed over without a word.
void read_once(Memory& held) {
    if (held.read) return;
    held.read = true;
    const std::optional<std::string> text = read_file(file_path());
    if (!text) return;
    const std::optional<Json> document = parse_json(*text);
    if (!document || !document->is_object()) return;
    const double at = now();
    for (const auto& [key, value] : document->items()) {
        if (key.empty()) continue;
        const std::optional<double> expiry = as_number(value);
        if (expiry && *expiry > at && held.until.size() < ENTRIES_MAX) held.until[key] = *expiry;
    }
}

// Python's own dump of a dict: ", " between entries and ": " after each key.
Status write(const Memory& held) {
    const double at = now();
    std::string text = "{";
    bool first = true;
    for (const auto& [key, expiry] : held.until) {
        if (expiry <= at) continue;
        if (!first) text += ", ";
        first = false;
        text += Json(key).dump() + ": " + Json(expiry).dump();
    }
    text += "}";
    std::error_code ignored;
    std::filesystem::create_directories(file_path().parent_path(), ignored);
    return write_file_atomic(file_path(), text);
}

// Room for one more: expired entries go first, then the soonest to expire.
void make_room(Memory& held) {
    const double at = now();
    std::erase_if(held.until, [&](const auto& entry) { return entry.second <= at; });
    while (held.until.size() >= ENTRIES_MAX) {
        const auto soonest = std::ranges::min_element(
            held.until, [](const auto& a, const auto& b) { return a.second < b.second; });
        held.until.erase(soonest);
    }
}

}  // namespace

std::filesystem::path file_path() { return core::data_dir() / "kit_layouts.json"; }

Status remember(std::string_view hash, double seconds) {
    const std::string key = trim(hash);
    if (key.empty()) return {};
    Memory& held = memory();
    std::lock_guard lock(held.mutex);
    read_once(held);
    // Renewing a known hash takes no new slot, so it must not push another entry out.
    if (held.until.find(key) == held.until.end()) make_room(held);
    held.until[key] = now() + std::max(MIN_SECONDS, seconds);
    return write(held);
}

bool known(std::string_view hash) {
    const std::string key = trim(hash);
    if (key.empty()) return false;
    Memory& held = memory();
    std::lock_guard lock(held.mutex);
    read_once(held);
    const auto found = held.until.find(key);
    return found != held.until.end() && found->second > now();
}

std::set<std::string> known_set() {
    Memory& held = memory();
    std::lock_guard lock(held.mutex);
    read_once(held);
    const double at = now();
    std::set<std::string> hashes;
    for (const auto& [key, expiry] : held.until) {
        if (expiry > at) hashes.insert(key);
    }
    return hashes;
}

// A given hash wins and `html` is then not read. A page is hashed only when it has text, because
// even an empty one would give a valid hash and be remembered. The key is returned even when the
// write fails, since the memory already holds it.
std::string note_kit_warn(std::string_view hash, std::string_view html) {
    std::string key = trim(hash);
    if (key.empty() && !html.empty()) key = page_face::layout_hash_from_html(html);
    if (key.empty()) return {};
    if (const Status written = remember(key); !written.ok()) {
        kiv::log::get("layout_memory")
            ->debug("Kit layout {} kept in memory only: {}", key, written.detail);
    }
    return key;
}

}  // namespace kiv::moment::layout_memory
