#include "core/tissue/check_sensors.h"

#include "common/logging.h"

namespace kiv::tissue {

Json soft_hide_for_check(std::string_view host) {
    kiv::log::get("check_sensors")->debug("check hide not built yet: {}", host);
    return {{"ok", false}, {"skipped", true}};
}

}  // namespace kiv::tissue
