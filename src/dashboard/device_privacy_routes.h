// The device page's routes under /api/device-privacy/: the sensor status with the site covers,
// the device card and the body record; adding and removing a site's cover; the watch switch and
// the Check's cover switch; and the body record alone at /api/body. Every write answers with
// the status read after it. Handlers run on the API server's threads, which also carry the
// status reads and the covers' writes.
#pragma once

#include "dashboard/api_route.h"

namespace kiv::dashboard {

void add_device_privacy_routes(RouteTable& table);

}  // namespace kiv::dashboard
