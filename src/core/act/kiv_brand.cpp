/*
 * Maps a tray state to its colour and tells whether a colour counts as quiet. Both are plain
 * lookups without state; an unknown tray state gets INK.
 */
#include "core/act/kiv_brand.h"

#include <algorithm>
#include <array>

#include "common/text.h"

namespace kiv::act {

std::string_view tray_color(std::string_view state) {
    if (state == "check_open") return SAGE_DEEP;
    if (state == "heads_up" || state == "softened" || state == "blind") return WARM;
    if (state == "live_hardware" || state == "look") return SAGE;
    return INK;
}

bool is_quiet_colour(std::string_view colour) {
    static constexpr std::array<std::string_view, 5> QUIET = {"", "#0f0f12", "#12131a", "#18181b",
                                                              "#1c1917"};
    // Trimming and lowering come first, so " #18181B " matches "#18181b"; other notations of the
    // same colour don't match.
    const std::string key = to_lower_ascii(trim_view(colour));
    return std::find(QUIET.begin(), QUIET.end(), key) != QUIET.end();
}

}  // namespace kiv::act
