// The live block feed as server-sent events: the recent cuts first, then one event per new cut,
// and a ": ping" comment after each quiet interval. Each stream has its own queue of the feed
// (the newest 64 waiting items, the oldest dropped), so the feed never waits on a client, and a
// slow client only loses its own oldest items. A stream keeps the worker it runs on, so at most
// MAX_LIVE_STREAMS run at once and a new one ends the oldest. Any thread.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "core/trackers/feed/live_feed.h"

namespace kiv::dashboard {

inline constexpr std::size_t MAX_LIVE_STREAMS = 1;
inline constexpr std::chrono::seconds LIVE_PING_INTERVAL{20};

class LiveFeedStream {
public:
    // Subscribes to the feed at once, so no cut after this call is missed.
    explicit LiveFeedStream(std::chrono::steady_clock::duration ping = LIVE_PING_INTERVAL);
    ~LiveFeedStream();  // unsubscribes
    LiveFeedStream(const LiveFeedStream&) = delete;
    LiveFeedStream& operator=(const LiveFeedStream&) = delete;

    // The next event's text, waiting up to the ping interval; none once the stream was ended.
    std::optional<std::string> next();

private:
    std::shared_ptr<trackers::FeedQueue> queue_;
    std::chrono::steady_clock::duration ping_;
    bool sent_now_ = false;
};

// Ends every open stream now (the server is stopping): each gives none at its next call, and a
// wait in progress ends at once.
void end_live_streams();

// {"ok": true, "now": the `limit` newest cuts, "line": the newest one's line, trimmed}.
Json feed_now(int limit);

}  // namespace kiv::dashboard
