// What Kiv has learned on this PC: GET /api/kiv/growth (the hosts the attack response grew its
// memory with) and GET /api/kiv/patterns (the page shapes the pattern watch knows). Both read
// small local memories on the server's threads.
#pragma once

#include "dashboard/api_route.h"

namespace kiv::dashboard {

void add_growth_routes(RouteTable& table);

}  // namespace kiv::dashboard
