// Brand and money sites that count as safe, matched by dotted suffix. Any thread.
// Not built yet: the safe tails, brought by the moment subsystem. Meanwhile no host is under one.
#pragma once

#include <string_view>

namespace kiv::moment {

// The host (normal form) lies under one of the safe tails.
bool under_safe_tail(std::string_view host);

}  // namespace kiv::moment
