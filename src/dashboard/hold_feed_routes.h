// The hold feed's route: GET /api/hold/feed, what the tray polls every 5 s and the pages read.
// Handlers run on the API server's threads; the sensor status is read off them.
#pragma once

#include "dashboard/api_route.h"

namespace kiv::dashboard {

void add_hold_feed_routes(RouteTable& table);

}  // namespace kiv::dashboard
