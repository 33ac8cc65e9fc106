/*
 * Lists the machine's network adapters by friendly name in UTF-8, in table order and each name
 * once; a failed table read gives its status and an empty list.
 */
#include "platform/network_adapters.h"

#include <algorithm>

#include "platform/windows/adapter_table.h"
#include "platform/windows/wide_text.h"

namespace kiv::platform {

// The friendly names ("Ethernet", "Wi-Fi"), which are the names netsh takes.
Result<std::vector<std::string>> network_adapter_names() {
    auto table = windows_backend::read_adapter_table();
    if (!table.ok()) return {table.status, {}};
    std::vector<std::string> out;
    for (auto* adapter = table.value.first(); adapter != nullptr; adapter = adapter->Next) {
        if (adapter->FriendlyName == nullptr) continue;
        std::string name = windows_backend::to_utf8(adapter->FriendlyName);
        // The scan covers the names kept so far, so a repeated name keeps its first place.
        if (!name.empty() && std::find(out.begin(), out.end(), name) == out.end())
            out.push_back(std::move(name));
    }
    return {Status::success(), std::move(out)};
}

}  // namespace kiv::platform
