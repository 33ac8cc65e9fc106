#include "core/tissue/camera_need.h"

#include "common/logging.h"

namespace kiv::tissue {
namespace {
auto log() { return kiv::log::get("camera_need"); }
}  // namespace

CameraNeedCall site_wants_camera(std::string_view, const std::optional<std::vector<SensorUseRow>>&,
                                 bool) {
    return {};
}

CameraNeedCall pc_camera_need(const std::optional<DeviceStatus>&,
                              const std::optional<std::vector<SiteHide>>&) {
    return {};
}

bool is_known_call_host(std::string_view) { return false; }

Json soft_hide_for_need(std::string_view host) {
    log()->debug("sensor hide not built yet: {}", host);
    return {{"ok", false}};
}

HideResult hard_deny_for_host(std::string_view host) {
    log()->debug("hard sensor hide not built yet: {}", host);
    return {.error = "Not built yet"};
}

HideResult clear_owned_hide(std::string_view host) {
    log()->debug("owned sensor hide clearing not built yet: {}", host);
    return {.error = "Not built yet"};
}

void note_feed_hide(std::string_view host, std::string_view) {
    log()->debug("feed hide note not built yet: {}", host);
}

}  // namespace kiv::tissue
