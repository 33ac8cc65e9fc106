/*
 * Gives the fixed platform name, a literal that outlives every caller.
 */
#include "platform/system_name.h"

namespace kiv::platform {

std::string_view system_name() { return "win32"; }

}  // namespace kiv::platform
