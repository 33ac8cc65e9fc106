// The optional network-intelligence package: outside knowledge of trackers, CDNs and tracker
// tails. It is not part of Kiv; callers ask `net_intelligence()` at each use and, when it gives
// nullptr (as it always does unless a package was installed), go on as if it had answered no.
// A package is installed before the servers start and must be safe from any thread; it stays
// owned by whoever installed it. Callers treat a call that throws like a missing package.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kiv::trackers {

struct NetSee {
    bool tracker = false;
    bool cloak = false;
    std::vector<std::string> intents;
};

class NetIntelligence {
public:
    virtual ~NetIntelligence() = default;
    // The package knows the host as a tracker.
    virtual bool tracker(std::string_view host) = 0;
    // The host is content-delivery infrastructure.
    virtual bool cdn(std::string_view host) = 0;
    // A look at a page address; `behind` and `hidden` name a CNAME target and the name it hides.
    virtual NetSee see(std::string_view address, std::string_view behind,
                       std::string_view hidden) = 0;
    // Tracker host tails the PAC script should send to the proxy.
    virtual std::vector<std::string> track_tails() = 0;
    // Told the hosts just starved, once per starve call; the answer is not used.
    virtual void also(const std::vector<std::string>& hosts) = 0;
};

// The installed package, or nullptr.
NetIntelligence* net_intelligence();

// Installs `package` (nullptr removes it).
void use_net_intelligence(NetIntelligence* package);

}  // namespace kiv::trackers
