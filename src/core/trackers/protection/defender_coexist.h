// A guess, from the health probes, whether the system's security tool blocked Kiv, and the
// guidance the person then gets. Any thread.
#pragma once

#include <string>

#include "common/json.h"

namespace kiv::trackers {

// True when the probes are bound and neither the DNS server nor the proxy listens. Probes that
// are not bound (during start, after stop) are no sign of a block.
bool kiv_quarantined();

struct DefenderStatus {
    bool quarantined = false;
    std::string guidance;  // empty unless quarantined
    std::string plain;     // empty unless quarantined
    Json to_json() const;
};

DefenderStatus defender_status();

}  // namespace kiv::trackers
