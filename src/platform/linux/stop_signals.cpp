#include "platform/stop_signals.h"

#include <csignal>

namespace kiv::platform {

std::vector<int> stop_signals() { return {SIGINT, SIGTERM, SIGHUP}; }

}  // namespace kiv::platform
