#include "platform/system_reach.h"

namespace kiv::platform {

// The proxy options go to the system's internet settings, which browsers read; the adapters'
// DNS servers and the advertising ID go to the system through its own tools.
SystemReach system_reach() {
    return {.proxy_settings = true, .adapter_dns = true, .advertising_id = true};
}

}  // namespace kiv::platform
