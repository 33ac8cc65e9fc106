// The family card's routes: the card itself and its settings, the codeword among them. The
// card carries the opened contacts, so it is served only here, behind the API token, and
// neither bodies nor answers of these routes are ever logged. Handlers run on the API server's
// threads; a change writes the state file there.
#pragma once

#include "dashboard/api_route.h"

namespace kiv::dashboard {

void add_family_routes(RouteTable& table);

}  // namespace kiv::dashboard
