// One network or device event on its way to the event flow, and the callback that carries it
// there. Plain values; any thread.
#pragma once

#include <functional>
#include <string>

#include "common/json.h"

namespace kiv::core {

// Event types that pass through the flow.
inline constexpr const char* DNS_BLOCK = "dns_block";
inline constexpr const char* DNS_ALLOW = "dns_allow";
inline constexpr const char* PROXY_BLOCK = "proxy_block";
inline constexpr const char* HOLD_PAUSE = "hold_pause";
inline constexpr const char* DEVICE_USE = "device_use";

struct FlowEvent {
    std::string event_type;
    std::string
        domain;  // lower case, no trailing dot (network producers); site or app name (device)
    std::string category;    // lower case: the routing compares it exactly
    std::string client_ip;   // the asking client; "127.0.0.1" for the PC's own watchers
    Json details = nullptr;  // an object of producer facts, or null for none
};

// The producers' way into the flow (DNS server, proxy, device watch, connection scan). Safe from
// any thread; it never waits for the routing. After the engine has stopped it drops the event.
using EventSink = std::function<void(FlowEvent)>;

}  // namespace kiv::core
