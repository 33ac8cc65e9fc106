// The DNS-over-HTTPS client's configuration and its shared HTTP client. Any thread. Until the
// network guard builds the client, these only log.
#pragma once

#include <string>
#include <vector>

namespace kiv::trackers {

struct DohSettings {
    std::vector<std::string> endpoints;  // upstream_doh, then the first fallback
    double timeout_seconds = 2.5;
    int cache_ttl_seconds = 60;
};

void configure_doh(const DohSettings& settings);
// Closes the shared HTTP client.
void close_doh();

}  // namespace kiv::trackers
