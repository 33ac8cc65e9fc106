/*
 * Turns the cut feed into server-sent event text and lists the queues of open streams
 * process-wide, so that a new stream or a stopping server can end the others. Closing a queue is
 * the one end signal: next() sees it and gives none. The list holds weak pointers and its mutex
 * guards only the list, so queues are closed after it is released.
 */
#include "dashboard/live_feed_stream.h"

#include <algorithm>
#include <deque>
#include <mutex>

#include "common/json_writer.h"
#include "common/text.h"

namespace kiv::dashboard {
namespace {

struct Open {
    std::mutex mutex;
    std::deque<std::weak_ptr<trackers::FeedQueue>> queues;  // oldest first
};

Open& open_streams() {
    static Open instance;
    return instance;
}

std::string event(const Json& record) { return "data: " + write_json(record, REPLY_JSON) + "\n\n"; }

}  // namespace

Json feed_now(int limit) {
    Json items = Json::array();
    std::string line;
    for (const trackers::LiveCutItem& item : trackers::recent_cuts(limit)) {
        if (items.empty()) line = trim(item.line);
        items.push_back(item.to_json());
    }
    return {{"ok", true}, {"now", items}, {"line", line}};
}

LiveFeedStream::LiveFeedStream(std::chrono::steady_clock::duration ping)
    : queue_(trackers::subscribe_cuts()), ping_(ping) {
    std::shared_ptr<trackers::FeedQueue> ended;
    {
        Open& open = open_streams();
        std::lock_guard lock(open.mutex);
        // Dead entries go first so they don't count towards the limit. With a limit of 1 and one
        // live stream, the new one pops that entry and closes it below.
        std::erase_if(open.queues, [](const auto& queue) { return queue.expired(); });
        if (open.queues.size() >= MAX_LIVE_STREAMS) {
            // Null if that stream went away since the pruning, hence the check before close().
            ended = open.queues.front().lock();
            open.queues.pop_front();
        }
        open.queues.push_back(queue_);
    }
    if (ended) ended->close();
}

LiveFeedStream::~LiveFeedStream() {
    queue_->close();
    trackers::unsubscribe_cuts(queue_);
}

std::optional<std::string> LiveFeedStream::next() {
    if (queue_->closed()) return std::nullopt;
    if (!sent_now_) {
        sent_now_ = true;
        return event({{"ok", true}, {"now", feed_now(12)["now"]}});
    }
    if (std::optional<trackers::LiveCutItem> item = queue_->wait_pop(ping_))
        return event({{"ok", true}, {"cut", item->to_json()}});
    // An empty wait means either a quiet interval or a close; only the first earns a ping.
    if (queue_->closed()) return std::nullopt;
    return ": ping\n\n";
}

void end_live_streams() {
    std::deque<std::weak_ptr<trackers::FeedQueue>> queues;
    {
        Open& open = open_streams();
        std::lock_guard lock(open.mutex);
        queues.swap(open.queues);
    }
    for (const auto& weak : queues)
        if (const auto queue = weak.lock()) queue->close();
}

}  // namespace kiv::dashboard
