// The self-health probe: whether Kiv's DNS server and proxy listen and the system points the
// browsers at Kiv, from the probes the engine binds. Any thread: the probes and flags sit behind
// one mutex and are called outside it.
#pragma once

#include <functional>
#include <optional>
#include <string_view>

#include "common/json.h"

namespace kiv::act {

using ListeningProbe = std::function<bool()>;

// Binds the probes the snapshot reports from; two empty probes leave it unbound.
void bind_health(ListeningProbe dns, ListeningProbe proxy);

// `lists_healthy` may be empty.
// Not built yet: the coverage view, brought by the act subsystem. Meanwhile this only logs.
void set_coverage_flags(std::function<bool()> lists_healthy, bool connection_scan_scheduled,
                        bool device_watch_scheduled);

// Whether a TCP connection to (host, port) opens within 0.2 s.
bool tcp_listening(std::string_view host, int port);

struct HealthSnapshot {
    bool dns_listening = false;
    bool proxy_listening = false;
    bool pac_on = false;
    std::optional<bool> pac_digest_ok;  // absent while unbound
    bool watching = false;
    bool unbound = true;
    Json to_json() const;
};

// A probe that is not bound counts as listening, and so does one that fails.
HealthSnapshot snapshot();

}  // namespace kiv::act
