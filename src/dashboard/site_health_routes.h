// GET /api/site-health: the health report of one site the person names (site_health.h). The
// handler blocks on the site's page look, so it runs on the server's threads, never the engine
// loop; reports are cached 300 s per host, so repeats cost nothing.
#pragma once

#include "dashboard/api_route.h"

namespace kiv::dashboard {

void add_site_health_routes(RouteTable& table);

}  // namespace kiv::dashboard
