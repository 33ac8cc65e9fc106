// The status of the "Stay with my browser" promise: on while browser protection is on and the
// ads-and-trackers category is on. It writes nothing; Kiv never opens HTTPS traffic. Memory
// only, one per process. Any thread: the flag and the status are read and changed under one
// lock.
#pragma once

#include <optional>
#include <string>

#include "common/json.h"

namespace kiv::trackers::https_stop {

struct HttpsStopStatus {
    bool on = false;
    std::string edge_tracking = "off";  // "balanced" when on
    bool dnt = false;
    std::optional<bool> eased;        // present after the first refresh
    std::optional<bool> do_not_sell;  // present after the first refresh
    bool ads_on = true;
    std::string plain;

    Json to_json() const;
};

// Sets the ads-and-trackers flag and refreshes against the protection state the last refresh
// was given (off until browser protection first reports).
HttpsStopStatus set_ads_on(bool enabled);

// Recomputes the status; browser protection calls it with whether it is on after it enabled,
// or after a restore that was not urgent.
HttpsStopStatus refresh(bool protection_on);

// The last status, with the flag and the line.
HttpsStopStatus status();

}  // namespace kiv::trackers::https_stop
