// The quiet-site ask's routes under /api/quiet-site/: the open asks, and the person's Continue
// and Block. Handlers run on the API server's threads.
#pragma once

#include "dashboard/api_route.h"

namespace kiv::dashboard {

void add_quiet_site_routes(RouteTable& table);

}  // namespace kiv::dashboard
