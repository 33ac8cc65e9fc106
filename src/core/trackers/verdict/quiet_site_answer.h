// The quiet-site ask's answer for a blocked host, as the host verdict asks it. Plain value; any
// thread.
#pragma once

#include <string>

namespace kiv::trackers {

struct QuietSiteAnswer {
    std::string choice;    // "continue", "ask", "block" or "starve"
    std::string category;  // "" for none
};

}  // namespace kiv::trackers
