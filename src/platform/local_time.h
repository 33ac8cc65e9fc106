// The calendar fields of a moment in the system's local time zone. Any thread.
#pragma once

#include <ctime>

namespace kiv::platform {

std::tm local_time(std::time_t moment);

}  // namespace kiv::platform
