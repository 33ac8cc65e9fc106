/*
 * Flattens the adapter table into one list of address texts, walking each adapter's chain of
 * unicast addresses in table order; a table that can't be read gives its status and an empty list.
 */
#include "platform/interface_addresses.h"

#include "platform/socket_calls.h"
#include "platform/windows/adapter_table.h"

namespace kiv::platform {

Result<std::vector<std::string>> interface_addresses() {
    auto table = windows_backend::read_adapter_table();
    if (!table.ok()) return {table.status, {}};
    std::vector<std::string> out;
    for (auto* adapter = table.value.first(); adapter != nullptr; adapter = adapter->Next) {
        for (auto* unicast = adapter->FirstUnicastAddress; unicast != nullptr;
             unicast = unicast->Next) {
            std::string text = address_text(unicast->Address.lpSockaddr);
            // An address that yields no text is skipped, so the list may be shorter than the
            // chains.
            if (!text.empty()) out.push_back(std::move(text));
        }
    }
    return {{}, std::move(out)};
}

}  // namespace kiv::platform
