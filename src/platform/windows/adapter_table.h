// The system's table of network adapters (GetAdaptersAddresses), every adapter up or down, with
// its addresses. Any thread; each call reads afresh.
#pragma once

#include <memory>

#include "platform/windows/winsock.h"

#include <iphlpapi.h>

#include "common/result.h"

namespace kiv::platform::windows_backend {

struct AdapterTable {
    std::unique_ptr<unsigned char[]> buffer;
    // The first adapter, inside `buffer`; null when the table is empty.
    const IP_ADAPTER_ADDRESSES* first() const {
        return reinterpret_cast<const IP_ADAPTER_ADDRESSES*>(buffer.get());
    }
};

Result<AdapterTable> read_adapter_table();

}  // namespace kiv::platform::windows_backend
