// Browser protection: the Windows proxy settings that point browsers at Kiv's PAC file, and
// the restore that gives direct browsing back. Any thread.
// Not built yet: browser protection, brought by the network guard. Meanwhile nothing is ever
// set, so enabling fails, there is nothing to restore, and these only log.
#pragma once

#include <string>
#include <string_view>

namespace kiv::trackers {

// Tells protection where Kiv's proxy and dashboard listen.
void configure_protection(std::string_view proxy_host, int proxy_port, int dashboard_port);
void set_live_proxy_port(int proxy_port);

// True when the system proxy settings still point at Kiv.
bool kiv_proxy_set();

// True when the PAC file the proxy serves is the one Kiv built.
bool verify_pac_integrity();

struct ProtectionOn {
    bool ok = false;
    std::string error;
};
// Points the system proxy at Kiv's PAC file.
ProtectionOn enable_protection();

// Writes the person's saved proxy settings back and clears the policy hive. Never fails.
void disable_protection();

}  // namespace kiv::trackers
