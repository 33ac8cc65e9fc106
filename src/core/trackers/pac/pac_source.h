// What the PAC script is built from when a list manager is running: the fire tails and the live
// fire (one walk of the lists per build), the person's custom rules, the live rows of the cloak
// memory and the tracker-shape words. Any thread but the engine loop: it walks the lists.
#pragma once

#include <memory>

#include "core/trackers/pac/pac.h"

namespace kiv::trackers {

class BlocklistManager;

// A source over `manager`; once the manager is gone, the fire without the lists.
PacSource manager_pac_source(std::weak_ptr<const BlocklistManager> manager);

}  // namespace kiv::trackers
