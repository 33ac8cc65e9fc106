// The browser-protection switch: its state and the person's own on and off. The handlers block
// on the system's proxy settings and loopback probes, so they run on the server's threads.
#pragma once

#include "dashboard/api_route.h"

namespace kiv::dashboard {

void add_protection_routes(RouteTable& table);

// The browser-protection state as its routes, the local shield and the health answer show it.
Json browser_protection_json();

}  // namespace kiv::dashboard
