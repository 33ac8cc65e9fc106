// The browser policies Kiv sets (browsers' own encrypted DNS off) and their removal. Any
// thread.
// Not built yet: the browser policies, brought by the network guard. Meanwhile none is ever set,
// so there is nothing to clear.
#pragma once

namespace kiv::trackers {

// Removes the policy values an earlier run set.
void clear_policy_hive();

}  // namespace kiv::trackers
