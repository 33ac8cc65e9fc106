/*
 * Answers with the live feed in two ways: once as JSON, or as an event stream that is pulled piece
 * by piece through a callback after the handler has returned.
 */
#include "dashboard/tracker_feed_routes.h"

#include <algorithm>
#include <cstdint>
#include <memory>

#include "dashboard/body_model.h"
#include "dashboard/live_feed_stream.h"

namespace kiv::dashboard {
namespace {

ApiReply now(const ApiRequest& request) {
    QueryReader query(request);
    const std::int64_t limit = query.whole_or("limit", 12);
    if (!query.ok()) return query.refusal();
    return json_reply(feed_now(static_cast<int>(
        std::clamp<std::int64_t>(limit, 1, static_cast<std::int64_t>(trackers::FEED_KEEP)))));
}

ApiReply live(const ApiRequest&) {
    ApiReply reply;
    reply.content_type = "text/event-stream";
    reply.headers = {
        {"Cache-Control", "no-cache"}, {"Connection", "keep-alive"}, {"X-Accel-Buffering", "no"}};
    // Each request has a stream of its own; the callback shares its ownership, which keeps it
    // alive after this function returns.
    auto stream = std::make_shared<LiveFeedStream>();
    reply.stream = [stream] { return stream->next(); };
    return reply;
}

}  // namespace

void add_tracker_feed_routes(RouteTable& table) {
    table.add("GET", "/api/trackers/now", now);
    table.add("GET", "/api/trackers/live", live);
}

}  // namespace kiv::dashboard
