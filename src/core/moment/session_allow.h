// "Go on" allowances the person granted for a host in this moment. Any thread.
// Not built yet: the allowances, brought by the moment subsystem. Meanwhile no host holds one.
#pragma once

#include <string_view>

namespace kiv::moment {

// The host or its twin with or without a leading "www." holds a live allowance.
bool is_allowed(std::string_view host);

}  // namespace kiv::moment
