// What a resolved hold teaches the trap memory: a kept hold trains its domain (or seeds its
// practice pack), a hold the person vouched for forgets it.
#include "core/sense/trap/pattern_watch.h"
#include "core/sense/trap/trap_memory.h"

namespace kiv::sense {

Status train_from_hold(const HoldLesson& hold, std::string_view decision) {
    const bool from_trap = hold.trap.has_value();
    if (decision == "keep_secured") {
        if (hold.fire_drill) return seed_fire_drill(hold.fire_drill_pack);
        if (!from_trap || hold.domain.empty()) return Status::success();
        const TrapResult& trap = *hold.trap;
        const tissue::Decision taught = trap.decision == tissue::Decision::starve
                                            ? tissue::Decision::starve
                                            : tissue::Decision::check;
        const std::string& ip = hold.trap_ip.empty() ? trap.site_ip : hold.trap_ip;
        const Result<TrainResult> trained =
            train(hold.domain, TrapShape::of(trap.look), tissue::to_text(taught), true, ip);
        if (!trained.ok()) return trained.status;
        return after_train(trained.value).status;
    }
    if ((decision == "this_was_me" || decision == "trust_site") && from_trap &&
        !hold.domain.empty())
        return forget_host(hold.domain);
    return Status::success();
}

}  // namespace kiv::sense
