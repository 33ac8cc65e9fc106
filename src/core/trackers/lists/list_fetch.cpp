/*
 * Gets the text of one list from its cache file or the network, and writes accepted downloads
 * back. fetch_or_cache settles the path, serves a young cache, and otherwise downloads while
 * holding one of the process-wide slots, with the old cache as the fallback. keep_copy is a
 * separate second step, so the caller can judge the text in between. The slots are the only state
 * that fetchers share.
 */
#include "core/trackers/lists/list_fetch.h"

#include <condition_variable>
#include <mutex>

#include "common/clock.h"
#include "common/logging.h"
#include "common/text.h"
#include "core/net/feed_gate.h"
#include "core/trackers/lists/blocklist_files.h"
#include "platform/atomic_file.h"

namespace kiv::trackers {
namespace {

auto logger() { return kiv::log::get("blocklist"); }

// Counted under a mutex rather than with std::counting_semaphore: the Windows build's C++
// library checks a semaphore's count outside the lock its wake-up takes, so a waiter can miss
// the release and wait for ever.
struct FetchSlots {
    std::mutex mutex;
    std::condition_variable freed;
    std::ptrdiff_t free = FETCHES_AT_ONCE;
};

// A function-local static gives the whole process one set of slots, built on first use even when
// several threads arrive together.
FetchSlots& fetch_slots() {
    static FetchSlots slots;
    return slots;
}

// Holds one slot for as long as it is in scope, so an exception from the fetch gives the slot back
// too. The constructor blocks while all 12 are taken.
class FetchSlot {
public:
    FetchSlot() {
        FetchSlots& slots = fetch_slots();
        std::unique_lock lock(slots.mutex);
        slots.freed.wait(lock, [&] { return slots.free > 0; });
        --slots.free;
    }
    ~FetchSlot() {
        FetchSlots& slots = fetch_slots();
        {
            const std::lock_guard lock(slots.mutex);
            ++slots.free;
        }
        // Called after the lock is let go, so the woken thread can take it at once; one freed slot
        // can serve only one waiter.
        slots.freed.notify_one();
    }
    FetchSlot(const FetchSlot&) = delete;
    FetchSlot& operator=(const FetchSlot&) = delete;
};

// A malformed byte becomes U+FFFD, so it can never join two halves into one host name.
std::string cached_text(const std::filesystem::path& path) {
    return to_valid_utf8(read_file(path).value_or(""));
}

bool only_white_space(std::string_view text) { return trim_view(text).empty(); }

}  // namespace

Result<std::filesystem::path> cache_path_of(const FeedJob& job) {
    if (!job.source.empty()) return source_cache_path(job.source);
    return {Status::success(), blocklists_dir() / job.cache_file};
}

ListCopy ListFetcher::fetch_or_cache(const FeedJob& job) const {
    const auto path = cache_path_of(job);
    if (!path.status.ok()) return {.failure = path.status.detail};
    // Read once, before any download. It gives the age and also tells from_cache whether there is
    // a cache at all: without one, the text stays none and only the failure is returned.
    const std::optional<double> modified = modified_seconds(path.value);
    const auto from_cache = [&](std::string failure) -> ListCopy {
        if (!modified) return {.failure = std::move(failure)};
        return {.text = cached_text(path.value), .failure = std::move(failure)};
    };

    const std::string url(trim_view(job.url));
    if (modified) {
        const double age_hours = (now() - *modified) / 3600.0;
        // With a limit of 24 hours, a copy 23.9 hours old is served and one of exactly 24 is
        // fetched again.
        if (age_hours < job.max_age_hours) {
            logger()->debug("Using cached {} (age: {:.1f}h)", job.cache_file, age_hours);
            return {.text = cached_text(path.value)};
        }
    }

    net::FeedFetchOptions options = options_;
    options.timeout_seconds = job.timeout_seconds;
    net::FeedDownload download;
    {
        // The inner scope frees the slot as soon as the download ends, before any cache file is
        // read.
        const FetchSlot slot;
        download = net::fetch_feed(url, options);
    }
    // A name that does not resolve is the usual sign of no internet, not of a refused URL.
    if (!download.ok && download.error == "resolve_failed") {
        logger()->warn("Could not download {}: its name did not resolve", job.cache_file);
        return from_cache(download.error);
    }
    if (!download.ok && net::is_gate_refusal(download.error)) {
        logger()->warn("Feed URL blocked for {}: {}", job.cache_file, download.error);
        return from_cache(download.error);
    }
    if (!download.ok) {
        const std::string why =
            download.detail.empty() ? download.error : download.error + ": " + download.detail;
        logger()->error("Failed to download {}: {}", job.cache_file, why);
        if (modified) logger()->warn("Using stale cache for {}", job.cache_file);
        return from_cache(why);
    }
    // A download that succeeds with a blank body counts as a failure, so an old cache is used
    // instead of an empty list.
    if (only_white_space(download.body)) {
        logger()->warn("Empty download for {}. Keeping cache", job.cache_file);
        return from_cache("empty download");
    }
    logger()->info("Downloaded {} ({} bytes)", job.cache_file, download.body.size());
    // The cache file is still the old one at this point; downloaded tells the caller that
    // keep_copy remains to be done.
    return {.text = to_valid_utf8(std::move(download.body)), .downloaded = true};
}

Status ListFetcher::keep_copy(const FeedJob& job, std::string_view text) const {
    const auto path = cache_path_of(job);
    if (!path.status.ok()) return path.status;
    const Status written = write_file_atomic(path.value, text);
    if (!written.ok()) logger()->error("Failed to download {}: {}", job.cache_file, written.text());
    return written;
}

}  // namespace kiv::trackers
