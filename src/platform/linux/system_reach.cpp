#include "platform/system_reach.h"

namespace kiv::platform {

// The proxy options, the adapter DNS commands and the advertising ID live in stand-ins of our
// own here: nothing outside Kiv's data folder reads them.
SystemReach system_reach() { return {}; }

}  // namespace kiv::platform
