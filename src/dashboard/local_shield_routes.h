// The local shield: every protection layer on one page (the browser layer, encrypted DNS, the
// optional Full PC DNS, the lists, the DNS server's counts and the browsing-freedom filter), and
// the person's switch of the browser layer, Full PC DNS or both. The switch blocks on the
// system's proxy settings and netsh, so the handlers run on the server's threads, never the
// engine loop.
#pragma once

#include "dashboard/api_route.h"

namespace kiv::dashboard {

void add_local_shield_routes(RouteTable& table);

}  // namespace kiv::dashboard
