// The program's looks at outside services: the domain-age look and the site-reputation look,
// both through the guarded fetch engine. The engine's start configures them from the settings;
// any thread after that.
#pragma once

#include "core/sense/site/domain_look.h"
#include "core/sense/site/site_reputation.h"
#include "core/settings/settings.h"

namespace kiv::sense {

DomainLook& program_domain_look();
SiteReputation& program_reputation();
// The favicon and service hosts the settings named (the built-in ones until configured).
ReputationHosts program_reputation_hosts();

void configure_outside_looks(const core::OutsideServices& services);

}  // namespace kiv::sense
