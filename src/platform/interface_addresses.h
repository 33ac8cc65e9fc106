// The addresses of this machine's own network interfaces (every interface, IPv4 and IPv6, up or
// down), as the system reports them at the moment of the call. Any thread; each call asks the
// system afresh and keeps nothing.
#pragma once

#include <string>
#include <vector>

#include "common/result.h"

namespace kiv::platform {

// Each address as text ("192.0.2.2", "fe80::1"), without an IPv6 scope; loopback ones included.
// The failure when the system's table could not be read.
Result<std::vector<std::string>> interface_addresses();

}  // namespace kiv::platform
