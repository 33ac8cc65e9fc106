// The local data rights' routes: the compliance record, the export as a file download, the
// retention of the event history and the erasure, which needs the typed word "CLEAR". Handlers
// run on the API server's threads; the export and the erase wait there on the event store.
#pragma once

#include "dashboard/api_route.h"

namespace kiv::dashboard {

void add_compliance_routes(RouteTable& table);

}  // namespace kiv::dashboard
