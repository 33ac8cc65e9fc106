/*
 * Lists the addresses of the network interfaces as text by walking the linked list from
 * getifaddrs. An interface with several addresses gives one entry for each.
 */
#include "platform/interface_addresses.h"

#include <cerrno>

#include <ifaddrs.h>

#include "platform/linux/posix_status.h"
#include "platform/socket_calls.h"

namespace kiv::platform {

Result<std::vector<std::string>> interface_addresses() {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return {linux_backend::from_errno(errno, "getifaddrs"), {}};
    std::vector<std::string> out;
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        // getifaddrs leaves this pointer null for an interface without an address, so it is tested
        // before use.
        if (entry->ifa_addr == nullptr) continue;
        // Link-layer entries carry no IP address.
        std::string text = address_text(entry->ifa_addr);
        if (!text.empty()) out.push_back(std::move(text));
    }
    ::freeifaddrs(list);
    return {{}, std::move(out)};
}

}  // namespace kiv::platform
