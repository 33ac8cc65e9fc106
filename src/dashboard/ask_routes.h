// Ask Kiv over the API: POST /api/money-assist answers a question about a held payment with Ask
// Kiv's sentences (ask_kiv.h), unless the settings turned the explainer off. Ask may open the
// held site's public page, so it runs on a thread of its own while the handler waits; a few
// asks wait their turn, and beyond them an ask gets the plain answer at once.
#pragma once

#include "dashboard/api_route.h"

namespace kiv::dashboard {

void add_ask_routes(RouteTable& table);

}  // namespace kiv::dashboard
