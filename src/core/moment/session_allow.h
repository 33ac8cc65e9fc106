// "Go on" allowances the person granted for a host in this moment. Any thread.
#pragma once

#include <string_view>

namespace kiv::moment {

// The host or its twin with or without a leading "www." holds a live allowance.
bool is_allowed(std::string_view host);

}  // namespace kiv::moment
