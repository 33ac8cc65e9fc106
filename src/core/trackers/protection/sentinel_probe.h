// The probes the fail-open guards send to tell whether Kiv still answers: the 33-byte DNS query
// for the sentinel name, and a TCP connect to the proxy; and the ports they go to, read afresh
// from the bind state each time, so a guard follows an engine that bound other ports. Any
// thread; each call blocks for at most its wait.
#pragma once

#include <chrono>
#include <string>

namespace kiv::trackers {

inline constexpr std::chrono::milliseconds DNS_PROBE_WAIT{800};
inline constexpr std::chrono::milliseconds PROXY_PROBE_WAIT{150};

// The query: ID 0xBEEF, recursion desired, one question for kiv.local.probe, type A, class IN.
std::string sentinel_query();

// A reply of at least 12 bytes came from 127.0.0.1 at `port` within `wait`.
bool dns_answers(int port, std::chrono::milliseconds wait = DNS_PROBE_WAIT);

// A TCP connection to 127.0.0.1 at `port` opened within `wait`.
bool tcp_accepts(int port, std::chrono::milliseconds wait = PROXY_PROBE_WAIT);

struct GuardPorts {
    int dns = 0;  // 0: no DNS port recorded, so no DNS probe
    int proxy = 0;
};

// From bind_state.json: the DNS port, 0 when missing; the proxy port, 51235 when missing.
GuardPorts guard_ports();

}  // namespace kiv::trackers
