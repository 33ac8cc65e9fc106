/*
 * Copies the interface names out of the system's array, which is freed before returning.
 */
#include "platform/network_adapters.h"

#include <cerrno>

#include <net/if.h>

#include "platform/linux/posix_status.h"

namespace kiv::platform {

Result<std::vector<std::string>> network_adapter_names() {
    struct if_nameindex* list = ::if_nameindex();
    if (list == nullptr) return {linux_backend::from_errno(errno, "if_nameindex"), {}};
    std::vector<std::string> out;
    // The array carries no count: an entry with index 0 marks its end, and its name is null.
    for (const struct if_nameindex* entry = list; entry->if_index != 0; ++entry)
        out.emplace_back(entry->if_name);
    ::if_freenameindex(list);
    return {Status::success(), std::move(out)};
}

}  // namespace kiv::platform
