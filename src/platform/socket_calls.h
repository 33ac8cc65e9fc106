// The system's socket headers for the platform sources both systems share, the one thing the
// two do differently before the first call (Windows must start its socket library), and the
// conversions both backends need. Any thread.
#pragma once

#ifdef _WIN32
#include "platform/windows/winsock.h"
#else
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

#include <string>

namespace kiv::platform {

// False when the socket library could not be started; then every socket call fails.
inline bool sockets_ready() {
#ifdef _WIN32
    return windows_backend::winsock_ready();
#else
    return true;
#endif
}

// The text form of an IPv4 or IPv6 socket address without a scope; "" for another family.
std::string address_text(const sockaddr* address);

}  // namespace kiv::platform
