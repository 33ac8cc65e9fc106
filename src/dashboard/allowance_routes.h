// The time-limited allowances the person granted: a block page's "Continue" window and a Kiv
// Check's "Go on", each with the time it has left, and the end of one before its time. Handlers
// run on the API server's threads.
#pragma once

#include "dashboard/api_route.h"

namespace kiv::dashboard {

void add_allowance_routes(RouteTable& table);

}  // namespace kiv::dashboard
