// The PAC canary: whether the proxy behind the PAC answers, and whether browsing should fail
// open. Runs on its caller's thread and makes a blocking loopback probe (at most 0.2 s), so
// never call it on the engine loop. Keeps no state.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"

namespace kiv::trackers {

inline constexpr std::string_view CANARY_OK_LINE = "Browse with Kiv is on.";
inline constexpr std::string_view CANARY_DOWN_LINE =
    "Kiv could not reach web watch. Stay safe fail-open so the page can load.";

struct PacCanary {
    bool ok = false;
    std::string proxy_host;
    int proxy_port = 0;
    bool listening = false;  // the TCP probe answered
    bool dns_listening = false;
    bool watching = false;
    double checked_at = 0;
    std::string line;
    Json to_json() const;
};

// A port of 0 or less is read from the bind state, whose first proxy address then replaces
// the host.
PacCanary canary(std::string_view proxy_host = "127.0.0.1", int proxy_port = 0);
PacCanary after_enable(std::string_view proxy_host, int proxy_port);
// True when the record (a fresh canary when none) is not ok.
bool fail_open_needed(const std::optional<PacCanary>& record = std::nullopt);

}  // namespace kiv::trackers
