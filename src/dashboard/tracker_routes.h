// The Trackers card and its clear-off: GET /api/trackers (and /api/quiet) and POST
// /api/trackers/clear. Handlers
// run on the server's threads and wait there for the event store; without a store the card
// reads all zeros and the clear-off still empties the live feed.
#pragma once

#include "dashboard/api_route.h"

namespace kiv::dashboard {

void add_tracker_routes(RouteTable& table);

// The clear-off, also served as POST /api/kiv-check/clear.
ApiReply clear_trackers(const ApiRequest& request);

}  // namespace kiv::dashboard
