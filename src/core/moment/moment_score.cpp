#include "core/moment/moment_score.h"

#include "common/logging.h"

namespace kiv::moment {

void sync_familiar_from_state() {
    kiv::log::get("moment_score")->debug("familiar hosts not built yet: nothing to load");
}

bool rush_stack_active() { return false; }

MomentSnapshot snapshot(std::string_view) {
    return {{"band", "quiet"}, {"score", 0}, {"reason", ""}, {"should_pause", false}};
}

}  // namespace kiv::moment
