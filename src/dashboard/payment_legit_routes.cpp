/*
 * Adds a second path to the shared Kiv Check handler.
 */
#include "dashboard/payment_legit_routes.h"

#include "dashboard/kiv_check_routes.h"

namespace kiv::dashboard {

void add_payment_legit_routes(RouteTable& table) {
    table.add("GET", "/api/payment-legit", kiv_check_answer);
}

}  // namespace kiv::dashboard
