/*
 * Holds the two process-wide look objects and a locked copy of the service hosts, each built on
 * first use from default settings and later re-pointed by one configure call.
 */
#include "core/sense/site/outside_looks.h"

#include <mutex>

namespace kiv::sense {
namespace {

ReputationHosts hosts_of(const core::OutsideServices& services) {
    return {.api = services.reputation_api_url,
            .favicon = services.favicon_url,
            .favicon_fallback = services.favicon_fallback_url};
}

// Read once from default-constructed settings and then kept, so every later call gives the same
// addresses, whatever has been configured since.
const core::OutsideServices& built_in() {
    static const core::OutsideServices services = core::Settings().outside;
    return services;
}

struct ConfiguredHosts {
    std::mutex mutex;
    ReputationHosts hosts = hosts_of(built_in());  // guarded by mutex
};

ConfiguredHosts& configured() {
    static ConfiguredHosts hosts;
    return hosts;
}

}  // namespace

DomainLook& program_domain_look() {
    static DomainLook look(built_in().rdap_bootstrap_url, net::service_get);
    return look;
}

SiteReputation& program_reputation() {
    static SiteReputation reputation(hosts_of(built_in()), net::service_get);
    return reputation;
}

void configure_outside_looks(const core::OutsideServices& services) {
    program_domain_look().set_bootstrap_url(services.rdap_bootstrap_url);
    program_reputation().configure(services.reputation_key, hosts_of(services));
    // The lock covers just the host copy; the two looks were updated before it, one after the
    // other, so the three do not change as one step.
    std::lock_guard lock(configured().mutex);
    configured().hosts = hosts_of(services);
}

ReputationHosts program_reputation_hosts() {
    std::lock_guard lock(configured().mutex);
    return configured().hosts;
}

}  // namespace kiv::sense
