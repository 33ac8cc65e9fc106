// The PAC script the proxy serves. Any thread.
#pragma once

#include <string>

namespace kiv::trackers::pac_cache {

struct ProxyAddress {
    std::string host = "127.0.0.1";
    int port = 51235;
};

// The proxy address the script was last built with (the default before the first build).
ProxyAddress current_proxy();

// Rebuilds the script now, on the caller's thread; never on the engine loop, as the rebuild
// walks the lists.
void rebuild(bool enabled, const ProxyAddress& proxy);

}  // namespace kiv::trackers::pac_cache
