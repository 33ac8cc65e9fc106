#include "core/sense/trap_memory.h"

#include "common/logging.h"

namespace kiv::sense {

void seed_fire_drill(std::string_view pack) {
    kiv::log::get("trap_memory")->debug("trap memory not built yet: no seed for {}", pack);
}

}  // namespace kiv::sense
