// What the hold feed and its pulse read from parts that live above the moment engine or are not
// built yet: the attack memory's growth (read from the state file), the progression's tray
// suffix and the scope card, which answer their empty forms until they are built. Any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"

namespace kiv::moment {

// How often the attack memory has met a host.
struct AttackGrowth {
    std::string host;
    int hits = 0;
};

// The attack response's growth memory for the host (the state key it keeps); none when the
// host was never met or the memory cannot be read.
std::optional<AttackGrowth> attack_growth(std::string_view host);

// The progression's word for the tray title.
struct TraySuffix {
    bool has_tray_suffix = false;
    std::string level_name = "Spark";
};

TraySuffix tray_suffix();

// Not built yet: the scope card; meanwhile the feed serves an empty map.
inline Json scope_card() { return Json::object(); }

}  // namespace kiv::moment
