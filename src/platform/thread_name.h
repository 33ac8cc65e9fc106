// Names the calling thread ("kiv-engine", "kiv-dashboard", ...), as debuggers and process
// lists show it. Any thread; a name the system refuses (too long, for one) is cut or ignored.
#pragma once

#include <string>
#include <string_view>

namespace kiv::platform {

void set_thread_name(std::string_view name);

// The calling thread's name as the system keeps it.
std::string thread_name();

}  // namespace kiv::platform
