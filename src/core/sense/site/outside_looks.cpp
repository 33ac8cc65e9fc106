#include "core/sense/site/outside_looks.h"

namespace kiv::sense {
namespace {

ReputationHosts hosts_of(const core::OutsideServices& services) {
    return {.api = services.reputation_api_url,
            .favicon = services.favicon_url,
            .favicon_fallback = services.favicon_fallback_url};
}

const core::OutsideServices& built_in() {
    static const core::OutsideServices services = core::Settings().outside;
    return services;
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
}

}  // namespace kiv::sense
