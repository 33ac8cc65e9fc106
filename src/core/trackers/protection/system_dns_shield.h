// The optional Full PC DNS mode, as the restore call turns it off. Any thread.
// Not built yet: the Full PC DNS mode, brought by the network guard. Meanwhile it is never on.
#pragma once

namespace kiv::trackers {

// Removes the port-53 redirect and sets the adapters' DNS back to automatic when the state
// records the mode as on; nothing otherwise. Never fails.
void disable_system_dns_shield();

}  // namespace kiv::trackers
