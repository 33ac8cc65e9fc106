/*
 * Builds a short environment list for child processes, leaving out unset names, and sets defaults
 * that never replace a variable already present, even an empty one.
 */
#include "platform/environment.h"

#include <cstdlib>
#include <string>

namespace kiv::platform {

std::vector<std::string> minimal_environment() {
    std::vector<std::string> out;
    for (const char* name : {"PATH", "HOME", "LANG"}) {
        if (const char* value = std::getenv(name)) out.push_back(std::string(name) + "=" + value);
    }
    return out;
}

void set_environment_default(std::string_view name, std::string_view value) {
    ::setenv(std::string(name).c_str(), std::string(value).c_str(), 0);
}

}  // namespace kiv::platform
