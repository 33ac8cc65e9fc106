// Which PC-wide settings that Kiv writes this backend really hands to the system, so that a view
// of what Kiv covers claims only what it could check. Any thread; a fixed answer per backend.
#pragma once

namespace kiv::platform {

struct SystemReach {
    bool proxy_settings = false;  // programs on the PC take the proxy settings Kiv writes
    bool adapter_dns = false;     // the adapters' DNS servers Kiv sets are the ones the PC uses
    bool advertising_id = false;  // the PC has the advertising ID switch Kiv turns off
};

SystemReach system_reach();

}  // namespace kiv::platform
