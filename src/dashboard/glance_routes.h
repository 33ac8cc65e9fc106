// The glances beside a held moment: GET /api/link-look (the link look in progress), GET
// /api/report/intents (what this PC alone sees a site wanting) and POST /api/message-glance
// (the shapes of a pasted message). The message comes in the body, never in the address, and
// nothing here logs it. Handlers run on the server's threads and read only local state.
#pragma once

#include "dashboard/api_route.h"

namespace kiv::dashboard {

void add_glance_routes(RouteTable& table);

}  // namespace kiv::dashboard
