#include "core/moment/hold/feed_outside.h"

#include <algorithm>

#include "common/host_name.h"
#include "core/persist/app_state.h"
#include "core/tissue/progression.h"

namespace kiv::moment {

std::optional<AttackGrowth> attack_growth(std::string_view host) {
    const std::string name(NormalHost(host).view());
    if (name.empty()) return std::nullopt;
    const Json memory = persist::get(persist::state::ATTACK_GROWTH);
    const Json* hosts = memory.is_object() ? find_member(memory, "hosts") : nullptr;
    const Json* row = hosts != nullptr && hosts->is_object() ? find_member(*hosts, name) : nullptr;
    if (row == nullptr || !row->is_object()) return std::nullopt;
    return AttackGrowth{.host = name, .hits = static_cast<int>(number_member(*row, "hits"))};
}

TraySuffix tray_suffix() {
    const tissue::ProgressionSnapshot progress = tissue::progression_snapshot();
    const auto& ids = progress.unlocked_rewards;
    return {.has_tray_suffix = std::find(ids.begin(), ids.end(), "tray_suffix") != ids.end(),
            .level_name = std::string(tissue::level_name(progress.place.level))};
}

}  // namespace kiv::moment
