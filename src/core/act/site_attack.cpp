#include "core/act/site_attack.h"

#include "common/logging.h"

namespace kiv::act {

Json intercept(std::string_view event_type, std::string_view host, std::string_view category,
               const Json&, const AttackMemory&, const AttackNotice&) {
    const bool attack = category == "malware" || category == "miner";
    if (attack)
        kiv::log::get("site_attack")
            ->debug("attack response not built yet: {} {} {}", event_type, host, category);
    return {{"ok", false}, {"domain", host}, {"category", category}};
}

}  // namespace kiv::act
