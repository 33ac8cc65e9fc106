// The quiet-site ask: whether a blocked host that looks like a real site should ask the person
// before it is starved. Any thread.
// Not built yet: the quiet-site ask, brought by the act subsystem. Meanwhile every blocked host
// stays starved.
#pragma once

#include <string>
#include <string_view>

namespace kiv::act {

struct QuietSiteAnswer {
    std::string choice;    // "continue", "ask", "block" or "starve"
    std::string category;  // "" for none
};

QuietSiteAnswer consider_quiet_site(std::string_view host, std::string_view category);

}  // namespace kiv::act
