// The socket library of Windows, started once per process before the first socket call. Any
// thread.
#pragma once

#include <winsock2.h>
#include <ws2tcpip.h>

namespace kiv::platform::windows_backend {

// False when the library could not be started; then every socket call fails.
bool winsock_ready();

}  // namespace kiv::platform::windows_backend
