// The programs running on this PC, by the file name of each one's executable as the system
// lists it. Any thread; each call asks the system afresh and keeps nothing.
#pragma once

#include <string>
#include <vector>

namespace kiv::platform {

// One name per running process, in the system's order (a name appears once per process). A
// list the system cannot give reads as empty.
std::vector<std::string> running_program_names();

}  // namespace kiv::platform
