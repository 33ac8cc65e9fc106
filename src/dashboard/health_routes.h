// The health answer: GET /api/health says, to anyone at this PC and without the token, which of
// Kiv's parts are bound and whether it is watching, so a program outside Kiv can tell. Its
// listening flags come from the same probes the watchdog asks (kiv_health.h). The handler runs
// on the server's threads; the probes and the PAC check block briefly on loopback.
#pragma once

#include "dashboard/api_route.h"

namespace kiv::dashboard {

void add_health_routes(RouteTable& table);

}  // namespace kiv::dashboard
