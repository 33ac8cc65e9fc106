/*
 * Reads the adapter list into one heap buffer, enlarged on overflow. The entries link to each
 * other inside it, so pointers taken from first() die with the table.
 */
#include "platform/windows/adapter_table.h"

#include "platform/windows/win_status.h"

namespace kiv::platform::windows_backend {

Result<AdapterTable> read_adapter_table() {
    constexpr ULONG FLAGS = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST |
                            GAA_FLAG_SKIP_DNS_SERVER | GAA_FLAG_INCLUDE_ALL_INTERFACES;
    ULONG size = 16 * 1024;
    // The table may grow between the size query and the read: ask again a few times.
    for (int attempt = 0; attempt < 4; ++attempt) {
        Result<AdapterTable> out;
        out.value.buffer = std::make_unique<unsigned char[]>(size);
        auto* first = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(out.value.buffer.get());
        // On overflow the call writes the length it needs into size, so the next pass allocates
        // that much.
        const ULONG error = ::GetAdaptersAddresses(AF_UNSPEC, FLAGS, nullptr, first, &size);
        if (error == ERROR_SUCCESS) return out;
        if (error == ERROR_NO_DATA) {
            // With the buffer gone first() gives null, and having no adapters counts as success.
            out.value.buffer.reset();
            return out;
        }
        if (error != ERROR_BUFFER_OVERFLOW) return {from_win32(error, "GetAdaptersAddresses"), {}};
    }
    return {from_win32(ERROR_BUFFER_OVERFLOW, "GetAdaptersAddresses"), {}};
}

}  // namespace kiv::platform::windows_backend
