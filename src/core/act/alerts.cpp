#include "core/act/alerts.h"

#include "common/logging.h"

namespace kiv::act {

bool toast_unread_notes() {
    kiv::log::get("alerts")->debug("alert inbox not built yet: no toast");
    return false;
}

}  // namespace kiv::act
