// The name the operating system goes by in records Kiv serves: "win32" on Windows, "linux" here.
// Pure; any thread.
#pragma once

#include <string_view>

namespace kiv::platform {

std::string_view system_name();

}  // namespace kiv::platform
