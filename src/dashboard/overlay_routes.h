// The overlay's routes under /api/overlay/: its state, the bar and menu toggles, and the action
// words its page sends when it runs in a plain browser, without the desktop shell's page-script
// API. Handlers run on the API server's threads; the overlay's change hook then runs there too.
#pragma once

#include "dashboard/api_route.h"

namespace kiv::dashboard {

void add_overlay_routes(RouteTable& table);

}  // namespace kiv::dashboard
