// Browser protection ("Kiv water"): points the current user's proxy settings at Kiv's PAC URL,
// keeps the person's own settings in the backup file and writes them back on restore. Every
// fail-open path restores through these operations.
//
// Any thread, but every operation except configure and get_state blocks on the platform's
// settings writes and on loopback probes; enable and verify_pac_integrity also fetch the PAC
// from the proxy, which the engine loop serves. Call them on a worker, never on the engine loop.
// Restores and applies of one process run one at a time.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/trackers/protection/https_stop.h"

namespace kiv::trackers::browser_protection {

inline constexpr std::string_view DEFAULT_BYPASS = "localhost;127.0.0.1;[::1];<local>";

struct BrowserProtectionState {
    bool enabled = false;  // protection stuck at the last apply; cleared by a restore
    std::string proxy_host = "127.0.0.1";
    int proxy_port = 51235;
    int dashboard_port = 8000;  // the block pages read it from here
    // get_state's copy only: the HTTPS-stop status, absent when it could not be had.
    std::optional<https_stop::HttpsStopStatus> https_stop;
};

void configure(std::string_view proxy_host = "127.0.0.1", int proxy_port = 51235,
               int dashboard_port = 8000);
BrowserProtectionState get_state();

// Turns protection on; true when it stuck. Also records that protection is wanted.
bool enable();

// Puts protection back when the settings lost it and the proxy answers; only while protection
// is wanted (after enable, until the person's own disable).
bool keep_water();

struct DisableOptions {
    bool from_watch = false;
    bool from_guardian = false;
    bool urgent = false;
};
// Restores the person's settings; true when written. A call with no option set is the
// person's own switch: keep_water stays off from then on.
bool disable(DisableOptions options = {});

// An urgent disable when Kiv's settings are on; true when it acted and the restore was written.
bool ensure_browsing_safe();

// A watch restore when Kiv's settings are on and nothing listens on the proxy port.
bool clear_stale_if_orphaned();

// The current settings are Kiv's: its own PAC URL, or its proxy server in force.
bool is_hold_proxy_active();

// The PAC the proxy serves is the one last built.
bool verify_pac_integrity();

// Whether Kiv's proxy accepts a TCP connection. Without a port, the bind state's live port
// and first address replace the configured ones.
bool proxy_port_open(std::optional<std::string> host = std::nullopt,
                     std::optional<int> port = std::nullopt);

}  // namespace kiv::trackers::browser_protection
