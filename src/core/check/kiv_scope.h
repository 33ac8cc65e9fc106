// The scope card: what Kiv covers on this PC right now and what it never does, with whether
// protection is on, partly on or off and counts as proof. `build_scope` makes it from flags and
// counts it is given; `snapshot_from_runtime` gathers them from the running parts first. Any
// thread; the parts' counters may change while the card is made.
#pragma once

#include <optional>
#include <string>

#include "common/json.h"

namespace kiv::trackers {
class BlocklistManager;
class DNSResolver;
class ProxyServer;
}  // namespace kiv::trackers

namespace kiv::check {

struct ScopeFlags {
    std::string quiet_mode = "soft";
    bool watching = true;
    bool dns_listening = true;
    bool proxy_listening = true;
    bool lists_healthy = true;
    bool browser_shield = true;
    bool ads_trackers_enabled = true;
    bool malware_enabled = true;
    bool softened = false;
    long long slip_blocked = 0;
    long long held_week = 0;
    long long tracker_today = 0;
};

// What the attack memories show; the defaults stand in when a look fails.
struct ScopeMemory {
    Json growth = {{"hosts_known", 0}, {"line", ""}, {"local_only", true}};
    Json patterns = {{"shapes_known", 0}, {"line", ""}, {"local_only", true}, {"watching", true}};
};

// The growth snapshot of past attacks and the pattern watch's view, three of each.
// Not built yet: the attack response's growth snapshot; meanwhile no past attack is counted.
ScopeMemory scope_memory();

// The card; `checked_at` is `now` in whole seconds.
Json build_scope(const ScopeFlags& flags, const ScopeMemory& memory, double now);

struct ScopeRuntime {
    std::string quiet_mode = "soft";
    const trackers::BlocklistManager* lists = nullptr;
    const trackers::ProxyServer* proxy = nullptr;
    const trackers::DNSResolver* dns = nullptr;
    std::optional<bool> browser_enabled;  // none: protection counts as on
    long long held_week = 0;
    long long tracker_today = 0;
};

// The flags of the running parts: the health probes, the lists, Ease, the proxy's and the DNS
// server's hidden-tracker counters and browser protection.
ScopeFlags flags_from_runtime(const ScopeRuntime& runtime);

// The card of the running parts, now.
Json snapshot_from_runtime(const ScopeRuntime& runtime);

}  // namespace kiv::check
