// The start-with-the-session switch: POST /api/hold/start-with-windows {enabled} stores the
// choice and applies it to the system. Applying blocks the server thread that runs it while the
// system's tool runs (up to 30 s), and calls with the token have two threads of their own: so
// one request of this route is in the server at a time, and another that comes meanwhile is
// turned away at once with 429 (and counted) rather than holding the other thread too.
#pragma once

#include <functional>

#include "common/json.h"
#include "dashboard/api_route.h"

namespace kiv::dashboard {

// What the route calls with the choice; its answer is the route's.
using StartSwitch = std::function<Json(bool on)>;

inline constexpr int START_SWITCH_IN_FLIGHT = 1;

// An empty `apply` is the moment engine's own switch (moment::set_start_with_windows).
void add_startup_routes(RouteTable& table, StartSwitch apply = {});

}  // namespace kiv::dashboard
