// The trap's two settings under /api/trap/: forgetting what the trap learnt about a site, and
// how deep its look at a site goes. Handlers run on the API server's threads and write the state
// file and the trap memory there.
#pragma once

#include "dashboard/api_route.h"

namespace kiv::dashboard {

void add_trap_routes(RouteTable& table);

}  // namespace kiv::dashboard
