// The quiet-site ask: whether a blocked host that looks like a real site should ask the person
// before it is starved. Any thread.
// Not built yet: the quiet-site ask, brought by the act subsystem. Meanwhile every blocked host
// stays starved.
#pragma once

#include <string_view>

#include "core/trackers/verdict/quiet_site_answer.h"

namespace kiv::act {

trackers::QuietSiteAnswer consider_quiet_site(std::string_view host, std::string_view category);

}  // namespace kiv::act
