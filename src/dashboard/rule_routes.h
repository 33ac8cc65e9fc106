// The person's block rules and approved sites, the block page's "Continue" and "Never block",
// the category switches, the feed status, a forced refresh and an added list source. Handlers
// run on the API server's threads; a forced refresh and an added source download on that
// thread with the request held open, and the proxy's tunnel drop runs on the engine loop.
#pragma once

#include "dashboard/api_route.h"

namespace kiv::dashboard {

void add_rule_routes(RouteTable& table);

}  // namespace kiv::dashboard
