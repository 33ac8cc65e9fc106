// The moment engine's answer to the pause question for a host name, as the DNS server and the
// proxy ask it: (false, none, false) for a host without a money-moment hit. Plain value; any
// thread.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace kiv::trackers {

struct PauseVerdict {
    bool paused = false;
    std::optional<std::string> reason;
    bool block = false;
    bool operator==(const PauseVerdict&) const = default;
};

// Goes on with a look-up once its pause verdict is known; called once, on the engine loop.
using PauseDone = std::function<void(const PauseVerdict& verdict)>;

// The pause question as the DNS server and the proxy ask it, on the engine loop. It gives the
// verdict when it is known at once (a cached verdict, a name never judged, a name past the
// flood's bound). Otherwise the pool is judging the name: it gives none, takes the look-up's
// continuation from `wait()` (called at most once, before it returns) and calls it with the
// verdict, or with (false, none, false) when the short deadline passes first. Meanwhile the
// loop serves every other look-up.
using PauseCheck = std::function<std::optional<PauseVerdict>(
    const std::string& host, const std::function<PauseDone()>& wait)>;

}  // namespace kiv::trackers
