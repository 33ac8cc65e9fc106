// The live block feed: the latest cuts, folded per host within 2 s, pushed to subscribers.
// Any thread: the feed sits behind one mutex; a subscriber queue has its own lock and may be
// read from another loop. Wording is done before the feed's lock is taken.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"

namespace kiv::trackers {

inline constexpr std::size_t FEED_KEEP = 24;
inline constexpr double FEED_COALESCE_SECONDS = 2.0;
inline constexpr std::size_t FEED_QUEUE_CAP = 64;

struct LiveCutItem {
    long long id = 0;
    double at = 0;
    std::string domain;
    std::string category;  // tracker (ad folded in), custom, malware or miner
    std::string type;      // dns_block or proxy_block
    std::string line;
    std::string who;
    bool cloaked = false;
    bool attack = false;
    bool blocked = true;
    int hits = 1;
    Json to_json() const;
};

// A subscriber's queue: the newest FEED_QUEUE_CAP items, the oldest dropped first and counted.
// The feed pushes without ever waiting; a reader on another thread may wait for the next item.
class FeedQueue {
public:
    void push(const LiveCutItem& item);
    std::optional<LiveCutItem> pop();
    // The next item, waiting up to `timeout` for one; none on time-out or once closed.
    std::optional<LiveCutItem> wait_pop(std::chrono::steady_clock::duration timeout);
    // Ends every wait, now and later: the reader is going away.
    void close();
    bool closed() const;
    std::size_t size() const;
    std::uint64_t dropped() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<LiveCutItem> items_;
    bool closed_ = false;
    std::uint64_t dropped_ = 0;
};

// Records one block; none when it is not a cut (type and category) or has no host.
std::optional<LiveCutItem> note_cut(std::string_view event_type, std::string_view domain,
                                    std::string_view category, const Json& details);
// The flow's call: note_cut with its result dropped.
void note_event(std::string_view event_type, std::string_view host, std::string_view category,
                const Json& details);

// Newest first; the limit clamped to 1..24 (0: 12); `within` seconds when given.
std::vector<LiveCutItem> recent_cuts(int limit = 12, std::optional<double> within = std::nullopt);
std::optional<LiveCutItem> last_blocked(double within = 300.0);
// The host of the newest cut within the last `seconds`.
std::optional<std::string> newest_cut_host(double seconds);
// Empties the list; ids go on counting and subscribers stay.
void clear_cuts();
// Empties the list, drops every subscriber and starts the ids again at 1.
void reset_cuts();

std::shared_ptr<FeedQueue> subscribe_cuts();
void unsubscribe_cuts(const std::shared_ptr<FeedQueue>& queue);

}  // namespace kiv::trackers
