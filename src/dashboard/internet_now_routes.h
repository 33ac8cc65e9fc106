// The status board: GET /api/internet-now answers what this PC is doing now (internet_now.h).
// The board's reads block, so each is built on a thread of its own while the handler waits; a
// few asks wait their turn and more are refused at once, so a flood holds none of the API's
// other workers.
#pragma once

#include <functional>
#include <optional>

#include "common/json.h"
#include "dashboard/api_route.h"
#include "dashboard/internet_now.h"

namespace kiv::dashboard {

void add_internet_now_routes(RouteTable& table);

// The board built on that thread with the program's sources and the bound event store; none
// when too many asks are waiting. Blocks until it is built.
std::optional<Json> board_now(internet_now::Mode mode, bool with_store = true);
// `job` (which reads the board, and must not throw) run on that thread the same way.
std::optional<Json> on_board_lane(std::function<Json()> job);

}  // namespace kiv::dashboard
