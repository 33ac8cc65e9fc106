#include "dashboard/hold_feed_routes.h"

#include <charconv>
#include <optional>
#include <string>

#include "common/text.h"
#include "core/moment/hold/hold_feed.h"
#include "dashboard/api_parts.h"

namespace kiv::dashboard {
namespace {

// The asked limit as a whole number; anything else reads as not asked.
std::optional<std::int64_t> asked_limit(const ApiRequest& request) {
    const std::optional<std::string> text = request.query_value("limit");
    if (!text) return std::nullopt;
    const std::string_view digits = trim_view(*text);
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

ApiReply hold_feed(const ApiRequest& request) {
    const auto parts = bound_parts();
    // Blocks of a moment ago may still wait in the store's queue; the feed and its pulse see
    // them now.
    if (parts->store) parts->store->write_queued().wait();
    const moment::FeedSources sources{.store = parts->store.get(),
                                      .lists = parts->blocklist.get(),
                                      .proxy = parts->proxy.get(),
                                      .dns = parts->dns.get()};
    return json_reply(
        moment::build_feed(sources, moment::feed_limit(asked_limit(request))).to_json());
}

}  // namespace

void add_hold_feed_routes(RouteTable& table) { table.add("GET", "/api/hold/feed", hold_feed); }

}  // namespace kiv::dashboard
