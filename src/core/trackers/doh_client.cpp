/*
 * Logs how many endpoints were configured and keeps nothing, so close_doh() has nothing to
 * release.
 */
#include "core/trackers/doh_client.h"

#include "common/logging.h"

namespace kiv::trackers {

void configure_doh(const DohSettings& settings) {
    kiv::log::get("doh_client")
        ->debug("DNS-over-HTTPS client not built yet: {} endpoints", settings.endpoints.size());
}

void close_doh() {}

}  // namespace kiv::trackers
