#include "core/engine/compile_lists.h"

#include "common/logging.h"

namespace kiv::core {

std::optional<std::string> build_compact_host_set() {
    kiv::log::get("kiv")->debug(
        "compact host set build not built yet: would load every list, drop approved sites and "
        "write compact.kivset");
    return std::nullopt;
}

}  // namespace kiv::core
