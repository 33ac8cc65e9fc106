// A widening of the page looks' network that only tests fill in (from a `testing:` setting no
// person is meant to set): names resolve only through its table, and connections to its fake
// public addresses go to loopback servers, so a running Kiv under test never opens a real page.
// Called once at start, before any look runs.
#pragma once

#include "common/json.h"

namespace kiv::core {

// Installs `testing.page_network` of the settings document for every page look; without that
// key nothing changes.
void widen_page_network(const Json& settings);

}  // namespace kiv::core
