// The release this program is: its version, fixed when it is built. Constants only; any thread.
#pragma once

#include <string_view>

namespace kiv::act {

inline constexpr std::string_view KIV_VERSION = "0.1.0";

}  // namespace kiv::act
