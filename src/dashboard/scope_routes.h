// The scope card: GET /api/kiv/scope answers what Kiv covers on this PC right now, from the
// running parts. The handler runs on the API server's thread and waits there for the event
// store's count of today.
#pragma once

#include "dashboard/api_route.h"

namespace kiv::dashboard {

void add_scope_routes(RouteTable& table);

}  // namespace kiv::dashboard
