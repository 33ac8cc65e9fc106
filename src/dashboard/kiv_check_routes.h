// The Kiv Check on demand: GET /api/kiv-check runs a forced Check of `domain` (with the
// caller's `reason` and `url`) and answers its card, or 504 when it takes longer than 35 s;
// POST /api/kiv-check/clear is the Trackers card's clear-off under the Check's name. Both share
// the guard's 30 a minute. The Check runs on a thread of its own (check_runs.h); the handler
// waits for it on the API server's thread. The payment-site route answers the same card.
#pragma once

#include "dashboard/api_route.h"

namespace kiv::dashboard {

void add_kiv_check_routes(RouteTable& table);

// The Check answer for the request's `domain`, `reason` and `url`.
ApiReply kiv_check_answer(const ApiRequest& request);

}  // namespace kiv::dashboard
