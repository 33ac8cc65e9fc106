// The socket library of Windows, started once per process before the first socket call. Any
// thread.
#pragma once

#include <winsock2.h>
#include <ws2tcpip.h>

#include <string>

namespace kiv::platform::windows_backend {

// False when the library could not be started; then every socket call fails.
bool winsock_ready();

// The text form of an IPv4 or IPv6 socket address without a scope; "" for another family.
std::string address_text(const sockaddr* address);

}  // namespace kiv::platform::windows_backend
