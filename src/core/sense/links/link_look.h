// The link pulse: what the tray pulse and the dashboard show while a pasted link is being looked
// at ("looking", at least LOOK_MIN seconds) and for WALK seconds after ("walked"). One pulse at a
// time: a new begin replaces the last. Any thread: the clipboard watcher writes it, the dashboard
// and the hold pulse read it; one lock keeps a snapshot from mixing two pulses.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"

namespace kiv::sense {

struct LinkLookPulse {
    bool active = false;
    std::string phase;  // "looking", "walked" or empty
    std::string title;
    std::string line;
    std::vector<std::string> steps;
    std::string host;  // lower case, without a leading "www" label

    Json to_json() const;
};

namespace link_look {

inline constexpr double LOOK_MIN = 0.9;  // seconds
inline constexpr double WALK = 2.4;      // seconds

// Starts the pulse for a link, now.
LinkLookPulse begin(std::string_view link);
// The look is done as of now; nothing without a pulse.
LinkLookPulse walked();
// Ends the pulse at once.
void clear();
// The pulse as it stands now; the empty pulse when there is none or it has run out.
LinkLookPulse snapshot();

}  // namespace link_look
}  // namespace kiv::sense
