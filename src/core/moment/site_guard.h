// Brand and money sites that count as safe, matched by dotted suffix. Any thread.
#pragma once

#include <string_view>

namespace kiv::moment {

// The host (normal form) is one of the trusted brand domains of SAFE_TAILS or lies under one.
// Allocates nothing: the verdict asks it for nearly every name.
bool under_safe_tail(std::string_view host);

}  // namespace kiv::moment
