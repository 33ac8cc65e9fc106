// The last good copy of every list: DATA/blocklists/last_good.json maps a cache file name to
// the digest, host count and time of its last accepted copy; the guards compare a new copy with
// that count. Any thread: one lock guards the map and each rewrite of the file, which is
// written whole through a temporary sibling.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/result.h"

namespace kiv::trackers {

struct LastGood {
    std::string sha256;  // lower-case hex
    std::int64_t count = 0;
    double saved_at = 0;
    bool operator==(const LastGood&) const = default;
};

// The digest of a list given without its text: its hosts, sorted, joined with "\n".
std::string hosts_digest(std::span<const std::string> sorted_hosts);

class LastGoodMap {
public:
    // Reads the file; anything but a JSON object (or no file) gives an empty map.
    explicit LastGoodMap(std::filesystem::path file);

    // The count of the file's last good copy; none without one (or with a count of 0).
    std::optional<std::int64_t> count_of(std::string_view cache_file) const;
    std::optional<LastGood> find(std::string_view cache_file) const;

    // Stores the entry and rewrites the file. On a write failure the entry stays in memory
    // (the copy was good) and the failure is returned.
    Status remember(std::string_view cache_file, LastGood entry);

private:
    const std::filesystem::path file_;
    mutable std::mutex mu_;
    std::map<std::string, LastGood, std::less<>> entries_;  // guarded by mu_
};

}  // namespace kiv::trackers
