// The payment-site check's route: GET /api/payment-legit?domain=...&url=..., the check of one
// site run from the dashboard under a 35 s limit. Handlers run on the API server's threads; the
// check itself (a TLS handshake and a page fetch) runs on a lane of its own.
#pragma once

#include "dashboard/api_route.h"

namespace kiv::dashboard {

inline constexpr double PAYMENT_LEGIT_LIMIT_SECONDS = 35.0;

void add_payment_legit_routes(RouteTable& table);

}  // namespace kiv::dashboard
