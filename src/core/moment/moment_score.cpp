#include "core/moment/moment_score.h"

#include "common/logging.h"

namespace kiv::moment {

void sync_familiar_from_state() {
    kiv::log::get("moment_score")->debug("familiar hosts not built yet: nothing to load");
}

bool rush_stack_active() { return false; }

void record_signal(std::string_view kind, std::string_view domain, std::string_view reason,
                   std::string_view rail) {
    kiv::log::get("moment_score")
        ->debug("moment score not built yet: signal {} {} {} {}", kind, domain, reason, rail);
}

MomentSnapshot snapshot(std::string_view) {
    return {{"band", "quiet"}, {"score", 0}, {"reason", ""}, {"should_pause", false}};
}

}  // namespace kiv::moment
