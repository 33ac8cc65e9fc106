// Fetching one list for a load: its cache file in the blocklists folder when that is young
// enough, else one download through the feed gate (feed_download.h), at most 12 at once in the
// whole process. A download is handed back, not yet written: the loader writes it into the
// cache only once the guards took it, so a collapsed copy never replaces a good cache.
// Blocking; for worker threads, any of them.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "core/net/feed_download.h"
#include "core/trackers/lists/feed_table.h"

namespace kiv::trackers {

inline constexpr std::ptrdiff_t FETCHES_AT_ONCE = 12;

struct ListCopy {
    std::optional<std::string> text;  // none: nothing to load
    bool downloaded = false;          // fresh from the network, not in the cache yet
    // Why no fresh copy came; set too when a stale cache stands in for it.
    std::string failure;
};

// The job's cache file: a built-in feed's fixed name, or a registry row's checked path.
Result<std::filesystem::path> cache_path_of(const FeedJob& job);

class ListFetcher {
public:
    // `options` carry the tests' gate widening and CA; the time-out comes from each job.
    explicit ListFetcher(net::FeedFetchOptions options = {}) : options_(std::move(options)) {}

    // The cache when younger than the job's age; else a download, falling back to the cache
    // (whatever its age) when the gate refuses, the body is empty or the download fails; the
    // failure is kept either way.
    ListCopy fetch_or_cache(const FeedJob& job) const;

    // Writes an accepted download over the job's cache file, whole.
    Status keep_copy(const FeedJob& job, std::string_view text) const;

private:
    net::FeedFetchOptions options_;
};

}  // namespace kiv::trackers
