// The troubleshooting report: GET /api/report-now (query `note`) and POST /api/report-now (body
// `note`) answer the report and its text form (report_now.h). The report reads the full status
// board, so it is built on the board's own thread while the handler waits.
#pragma once

#include "dashboard/api_route.h"

namespace kiv::dashboard {

void add_report_routes(RouteTable& table);

}  // namespace kiv::dashboard
