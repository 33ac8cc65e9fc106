// The signals that ask this program to stop: interrupt and terminate, and on this system also
// hang-up, the stand-in for the Windows log-off. Signal numbers as Boost.Asio's signal_set
// takes them. Pure; any thread.
#pragma once

#include <vector>

namespace kiv::platform {

std::vector<int> stop_signals();

}  // namespace kiv::platform
