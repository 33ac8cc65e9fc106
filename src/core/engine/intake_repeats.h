// Coalesces repeats of one moment on its way to the moment intake: a key (event type, host and
// category) is let through once, then held back while its job waits or runs and for a short
// window after, so a flood of one host costs one evaluation. Keyed by outside names, so at most
// `capacity` keys are kept (the oldest go first). Any thread: one mutex.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>

#include "common/bounded_map.h"

namespace kiv::core {

class RepeatGate {
public:
    RepeatGate(std::size_t capacity, double window_seconds);

    // True when the key goes on now; it is then held back until done() and its window after.
    bool admit(std::string_view key);
    // The key's job ran or was dropped: its window starts now, on the steady clock.
    void done(std::string_view key);

private:
    struct Mark {
        bool waiting = false;
        double since = 0;  // steady seconds when the last job ended
    };
    double window_;
    std::mutex mutex_;
    BoundedMap<Mark> marks_;  // guarded by mutex_
};

}  // namespace kiv::core
