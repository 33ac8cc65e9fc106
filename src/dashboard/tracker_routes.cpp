#include "dashboard/tracker_routes.h"

#include <cstdint>
#include <string>

#include "core/moment/hold/tracker_card.h"
#include "dashboard/api_parts.h"
#include "dashboard/person_lines.h"

namespace kiv::dashboard {
namespace {

ApiReply tracker_card(const ApiRequest&) {
    const auto parts = bound_parts();
    // A block of a moment ago may still wait in the queue; the card counts it now.
    if (parts->store) parts->store->write_queued().wait();
    return json_reply(moment::tracker_check::snapshot(parts->store.get()).to_json());
}

}  // namespace

ApiReply clear_trackers(const ApiRequest&) {
    const auto parts = bound_parts();
    const moment::TrackerCard card = moment::tracker_check::clear_off(parts->store.get());
    const std::int64_t cleared = card.cleared.value_or(0);
    if (cleared > 0)
        record_change(
            *parts, "trackers_cleared", "",
            "You cleared the tracker trail off this PC (" + std::to_string(cleared) + ").");
    return json_reply(card.to_json());
}

void add_tracker_routes(RouteTable& table) {
    table.add("GET", "/api/trackers", tracker_card);
    table.add("GET", "/api/quiet", tracker_card);  // the card's older name, not rate limited
    table.add("POST", "/api/trackers/clear", clear_trackers);
}

}  // namespace kiv::dashboard
