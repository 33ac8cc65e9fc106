#include "platform/environment.h"

#include <cstdlib>
#include <string>

namespace kiv::platform {

void set_environment_default(std::string_view name, std::string_view value) {
    ::setenv(std::string(name).c_str(), std::string(value).c_str(), 0);
}

}  // namespace kiv::platform
