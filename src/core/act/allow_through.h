// Lets a newly remembered host reach the proxy by rebuilding the PAC file. Any thread but the
// engine loop: a rebuild walks the lists.
#pragma once

namespace kiv::act {

// Rebuilds the PAC for the proxy of the bind state, else for the one the current script was
// built for; does nothing while neither knows a port. Never fails.
void after_remember();

}  // namespace kiv::act
