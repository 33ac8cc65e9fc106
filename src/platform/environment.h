// The process's environment variables. Call at start-up, before other threads run: the C
// library gives the environment no lock.
#pragma once

#include <string_view>

namespace kiv::platform {

// Sets `name` to `value` unless it is set already.
void set_environment_default(std::string_view name, std::string_view value);

}  // namespace kiv::platform
