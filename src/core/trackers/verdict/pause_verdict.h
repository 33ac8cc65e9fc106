// The moment engine's answer to the pause question for a host name, as the DNS server and the
// proxy ask it: (false, none, false) for a host without a money-moment hit. Plain value; any
// thread.
#pragma once

#include <optional>
#include <string>

namespace kiv::trackers {

struct PauseVerdict {
    bool paused = false;
    std::optional<std::string> reason;
    bool block = false;
    bool operator==(const PauseVerdict&) const = default;
};

}  // namespace kiv::trackers
