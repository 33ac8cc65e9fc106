// libcurl's process-wide set-up, done once by whichever HTTPS client runs first (the DoH client,
// the feed downloads). Any thread.
#pragma once

namespace kiv::net {

void init_curl_once();

}  // namespace kiv::net
