#include "core/trackers/pac_cache.h"

namespace kiv::trackers::pac_cache {

// No script is built yet: these do nothing for now.
ProxyAddress current_proxy() { return {}; }
void rebuild(bool, const ProxyAddress&) {}

}  // namespace kiv::trackers::pac_cache
