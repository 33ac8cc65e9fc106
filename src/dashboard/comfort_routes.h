// Ease's routes under /api/comfort/: its status, the recent blocks that may be why a page is
// stuck, letting the last block load, the never-starve list, softening everything for a while
// and its end, approving a site, and the while-away summary. Handlers run on the API server's
// threads; the block and summary reads wait there for the event store.
#pragma once

#include "dashboard/api_route.h"

namespace kiv::dashboard {

void add_comfort_routes(RouteTable& table);

}  // namespace kiv::dashboard
