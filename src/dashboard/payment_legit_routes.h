// The payment-site check's route: GET /api/payment-legit?domain=...&url=...&reason=..., the Kiv
// Check of one site run from the dashboard under a 35 s limit, answered as GET /api/kiv-check
// answers (kiv_check_routes.h), with its refusals and its time-out.
#pragma once

#include "dashboard/api_route.h"

namespace kiv::dashboard {

void add_payment_legit_routes(RouteTable& table);

}  // namespace kiv::dashboard
