// The money pause's routes, served under /api/money-pause/ and again under /api/check/: the
// pending list, a pause started by hand, one pause's status and the person's answer (also
// taken as POST /api/case/{hold_id}/act). Handlers
// run on the API server's threads; opening and answering write the state file there.
#pragma once

#include "dashboard/api_route.h"

namespace kiv::dashboard {

void add_money_pause_routes(RouteTable& table);

}  // namespace kiv::dashboard
