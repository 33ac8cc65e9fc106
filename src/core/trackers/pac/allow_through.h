// Rebuilds the PAC file after a change of what may load (an Ease change, a host the list
// manager just remembered as cloaked), so browsers see it at once. Any thread but the engine
// loop: a rebuild walks the lists.
#pragma once

namespace kiv::trackers {

// Rebuilds the PAC for the proxy of the bind state, else for the one the current script was
// built for; does nothing while neither knows a port. Never fails.
void rebuild_served_pac();

}  // namespace kiv::trackers
