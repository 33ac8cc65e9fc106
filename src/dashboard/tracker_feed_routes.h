// The live block feed's routes: GET /api/trackers/now (the newest cuts) and GET
// /api/trackers/live (the same feed as server-sent events, see live_feed_stream.h). Neither is
// rate limited. Handlers run on the API server's threads.
#pragma once

#include "dashboard/api_route.h"

namespace kiv::dashboard {

void add_tracker_feed_routes(RouteTable& table);

}  // namespace kiv::dashboard
