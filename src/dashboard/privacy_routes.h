// The privacy notice's routes: the notice with the retention in force, its acknowledgement and
// the reset of it. Handlers run on the API server's threads and write the state file there.
#pragma once

#include "dashboard/api_route.h"

namespace kiv::dashboard {

void add_privacy_routes(RouteTable& table);

}  // namespace kiv::dashboard
