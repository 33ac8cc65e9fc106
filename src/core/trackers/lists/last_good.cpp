/*
 * Keeps the record of accepted list copies in memory and on disk. The constructor reads the file
 * once; after that find and count_of answer from the map alone, while remember changes the map and
 * rewrites the file under the same lock, so two writers in this process cannot interleave.
 */
#include "core/trackers/lists/last_good.h"

#include "common/crypto.h"
#include "common/json.h"
#include "platform/atomic_file.h"

namespace kiv::trackers {
namespace {

// A missing or non-numeric value gives 0, which count_of reports as no count; a fraction is cut,
// so 12.7 gives 12.
std::int64_t whole_number(const Json* value) {
    if (value == nullptr || !value->is_number()) return 0;
    return value->is_number_integer() ? value->get<std::int64_t>()
                                      : static_cast<std::int64_t>(value->get<double>());
}

}  // namespace

std::string hosts_digest(std::span<const std::string> sorted_hosts) {
    std::string joined;
    for (const std::string& host : sorted_hosts) {
        // The separator keeps "ab", "c" apart from "a", "bc". Order changes the digest, so callers
        // must sort first.
        if (!joined.empty()) joined += '\n';
        joined += host;
    }
    return sha256_hex(joined);
}

LastGoodMap::LastGoodMap(std::filesystem::path file) : file_(std::move(file)) {
    const auto text = read_file(file_);
    if (!text) return;
    // With exceptions off, broken JSON gives a discarded value, which is no object and so leaves
    // the map empty.
    const Json parsed = Json::parse(*text, nullptr, false);
    if (!parsed.is_object()) return;
    for (const auto& [name, row] : parsed.items()) {
        if (!row.is_object()) continue;
        const Json* digest = find_member(row, "sha256");
        entries_[name] = {.sha256 = digest != nullptr && digest->is_string()
                                        ? digest->get<std::string>()
                                        : std::string(),
                          .count = whole_number(find_member(row, "count")),
                          .saved_at = number_member(row, "saved_at")};
    }
}

std::optional<std::int64_t> LastGoodMap::count_of(std::string_view cache_file) const {
    const auto entry = find(cache_file);
    // find takes the lock itself; mu_ is not recursive, so it must not be held here.
    if (!entry || entry->count <= 0) return std::nullopt;
    return entry->count;
}

std::optional<LastGood> LastGoodMap::find(std::string_view cache_file) const {
    std::lock_guard lock(mu_);
    const auto it = entries_.find(cache_file);
    if (it == entries_.end()) return std::nullopt;
    return it->second;
}

Status LastGoodMap::remember(std::string_view cache_file, LastGood entry) {
    std::lock_guard lock(mu_);
    entries_[std::string(cache_file)] = std::move(entry);
    Json out = Json::object();
    for (const auto& [name, row] : entries_)
        out[name] = {{"sha256", row.sha256}, {"count", row.count}, {"saved_at", row.saved_at}};
    return write_file_atomic(file_, out.dump(2));
}

}  // namespace kiv::trackers
