// The read side of the activity pages: today's counts, the searchable event list with its
// wording and the log's seal, the alert inbox, anomaly flags, the hourly chart, the most-blocked
// sites, the UI poll settings and the block explainer. Handlers run on the server's threads and
// wait there for the event store's answers; none writes but the inbox's seen mark.
#pragma once

#include "dashboard/api_route.h"

namespace kiv::dashboard {

void add_stats_routes(RouteTable& table);

}  // namespace kiv::dashboard
