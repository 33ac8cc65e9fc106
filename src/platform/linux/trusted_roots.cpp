/*
 * Reads nothing here and hands back a default-constructed result.
 */
#include "platform/trusted_roots.h"

namespace kiv::platform {

Result<std::vector<std::string>> trusted_root_certificates() { return {}; }

}  // namespace kiv::platform
