// Fetches the PAC script Kiv's proxy serves on the IPv4 loopback, never through a proxy. Blocks
// its caller for up to the time limit: a worker only, never the engine loop that answers it.
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace kiv::trackers {

inline constexpr std::chrono::milliseconds SERVED_PAC_LIMIT{2500};

// The body of GET /proxy.pac on 127.0.0.1:`port` when it answers 200 within the limit.
std::optional<std::string> fetch_served_pac(int port,
                                            std::chrono::milliseconds limit = SERVED_PAC_LIMIT);

}  // namespace kiv::trackers
