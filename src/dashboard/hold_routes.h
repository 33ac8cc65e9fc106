// The hold page's routes under /api/hold/: the one decide door for every held row, the controls
// card and its quiet mode and leave-on switches, the weekly digest, the scoreboard, the first
// run and the practice pause. Handlers run on the API server's threads; the first run's
// start-with-Windows step runs on a thread of its own.
#pragma once

#include "dashboard/api_route.h"

namespace kiv::dashboard {

void add_hold_routes(RouteTable& table);

}  // namespace kiv::dashboard
