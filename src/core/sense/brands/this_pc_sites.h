// The sites this PC uses, as the clone checks read them from the state file: the hosts the
// person has come back to and the hosts they trusted for money. Any thread. The list is kept
// with the state file's change time and built again whenever the file has changed or Kiv wrote
// it, so every call sees the file as it is.
#pragma once

#include <memory>
#include <vector>

#include "core/sense/brands/clone_names.h"

namespace kiv::sense {

using ThisPcSites = std::shared_ptr<const std::vector<clone_names::HostName>>;

// The keys of `familiar_hosts` with a count of at least 1, then the entries of
// `trusted_money_hosts`; in the site guard's host form, without repeats and without hosts under
// the trusted brand domains (the brand checks cover those). A failed read gives the hosts
// gathered so far. Never null.
ThisPcSites this_pc_sites();

}  // namespace kiv::sense
