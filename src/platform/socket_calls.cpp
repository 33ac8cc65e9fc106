/*
 * Picks the address bytes by family and lets inet_ntop write them as text; the port is left out,
 * and a failed conversion gives "".
 */
#include "platform/socket_calls.h"

namespace kiv::platform {

std::string address_text(const sockaddr* address) {
    char text[INET6_ADDRSTRLEN] = {};
    const void* bytes = nullptr;
    if (address->sa_family == AF_INET)
        bytes = &reinterpret_cast<const sockaddr_in*>(address)->sin_addr;
    else if (address->sa_family == AF_INET6)
        bytes = &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr;
    else
        return {};
    if (::inet_ntop(address->sa_family, bytes, text, sizeof text) == nullptr) return {};
    return text;
}

}  // namespace kiv::platform
