#include "platform/interface_addresses.h"

#include <cerrno>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "platform/linux/posix_status.h"

namespace kiv::platform {

Result<std::vector<std::string>> interface_addresses() {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return {linux_backend::from_errno(errno, "getifaddrs"), {}};
    std::vector<std::string> out;
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_addr == nullptr) continue;
        char text[INET6_ADDRSTRLEN] = {};
        const void* bytes = nullptr;
        const int family = entry->ifa_addr->sa_family;
        if (family == AF_INET) {
            bytes = &reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr;
        } else if (family == AF_INET6) {
            bytes = &reinterpret_cast<const sockaddr_in6*>(entry->ifa_addr)->sin6_addr;
        } else {
            continue;  // link-layer entries carry no IP address
        }
        if (::inet_ntop(family, bytes, text, sizeof text) != nullptr) out.emplace_back(text);
    }
    ::freeifaddrs(list);
    return {{}, std::move(out)};
}

}  // namespace kiv::platform
