// Test binds for choosing listen ports on the loopback addresses. Any thread; each call opens
// and closes its own socket and keeps nothing.
//
// A test bind must fail on a port that another program listens on, yet succeed on a port our
// own last run left in TIME_WAIT. TCP test binds therefore take the plain address-reuse option
// and never a port-sharing one (a Windows backend uses exclusive address use instead, since
// reuse there lets a bind succeed over a live listener). UDP test binds take no option at all.
#pragma once

#include <cstdint>
#include <string_view>

namespace kiv::platform {

enum class PortProtocol { tcp, udp };

// True when a socket of the protocol binds to (host, port) right now. `host` is an IPv4 or
// IPv6 literal; an IPv6 socket is IPv6-only. Port 0 asks whether the address can be bound at all.
bool can_bind(PortProtocol protocol, std::string_view host, int port);

// The port the system gives a socket of the protocol bound to 127.0.0.1 port 0; 0 when even
// that fails.
int system_port(PortProtocol protocol);

// Gives a listening TCP socket made by a library the same rule as the test binds: plain address
// reuse and no port sharing, so a second listener on the port fails to bind. `socket` is the
// system's socket handle. False when the system refused the option.
bool use_plain_address_reuse(std::intptr_t socket);

}  // namespace kiv::platform
