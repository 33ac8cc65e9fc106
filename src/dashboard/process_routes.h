// The API's own routes: the root page with its boot code, the session-token hint, the UI
// revision, the PAC file, the block page, the verify page, quit and the UI window count.
// Handlers run on the server's threads.
#pragma once

#include "dashboard/api_route.h"

namespace kiv::dashboard {

void add_process_routes(RouteTable& table);

}  // namespace kiv::dashboard
