// The last DNS answer the loopback DNS server passed on for each host, so later looks (the trap,
// the Check, the money pause, Ask Kiv) can read the address and the raw answer without asking
// again. One module-level table behind one lock: written from the engine loop, read from any
// thread. It holds at most DNS_LOOK_MAX_ENTRIES hosts; past that the oldest written goes first.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kiv::trackers::dns_look {

inline constexpr std::size_t DNS_LOOK_MAX_ENTRIES = 4096;
inline constexpr double DEFAULT_TTL_SECONDS = 45.0;

struct DnsLook {
    std::string ip;        // first IPv4 address of the answer, or ""
    std::string dns_wire;  // the raw answer bytes; "" for no record
    bool empty() const { return dns_wire.empty(); }
};

// Keeps the answer under the host (trimmed, lower-case, no trailing dot, one leading "www"
// label dropped) until now + ttl, replacing an earlier one. An empty host or answer is ignored.
void remember(std::string_view host, std::string_view ip, std::string_view wire,
              double ttl = DEFAULT_TTL_SECONDS);

// The unexpired answer for the host; an empty record otherwise (an expired entry is dropped).
DnsLook peek(std::string_view host);

}  // namespace kiv::trackers::dns_look
